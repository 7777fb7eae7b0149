#pragma once
// The closed surface of the union of a print model's spheres, as a triangle mesh. Built with
// OpenVDB where the build has it: the spheres are rasterized into one narrow-band level set
// (their union), clipped to z >= 0 for a cut model, and the zero surface is extracted; the
// result is closed, its triangles share their vertices, and the small voids sealed inside the
// union are filled (cli/mesh_shells.h). OpenVDB's templates live in one source file, built as a
// module that is loaded on the first call; builds without it (the Windows cross builds, the
// sanitizer presets) get a stand-in that says so.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/print_model.h"

struct TriangleMesh {
  std::vector<float> vertices;      // x, y, z per vertex, mm
  std::vector<uint32_t> triangles;  // three vertex indices per triangle, counter-clockwise
                                    // seen from outside
};

// Whether this build can make meshes (loading the module where there is one); otherwise
// `reason` says why not.
bool UnionMeshAvailable(std::string& reason);

// False with `error` set when the mesh cannot be made. `progress` gets a line for each stage.
bool BuildUnionMesh(const PrintModel& model, TriangleMesh& mesh,
                    const std::function<void(const std::string&)>& progress, std::string& error);
