#pragma once
// The packing as a solid to print: which spheres, how much each grows so that tangent spheres
// fuse into one body, where the cut of an above-z removal lies, and the scale to millimetres.
// The surface itself is built from this model by cli/union_mesh.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packing/sphere_list.h"

struct MeshOptions {
  std::string stlFile;     // --stl
  double overlap = 0.05;   // --overlap: each radius grows by this fraction of itself
  double minRadius = 0;    // --min-radius, packing units: smaller spheres are left out
  double printSize = 100;  // --print-size, mm across the largest extent
  double voxel = 0;        // --voxel, mm; 0: chosen from the smallest sphere kept
};

// Spheres in millimetres, placed for the print bed: the lowest point (or the cut face) on
// z = 0, the model above it.
struct PrintSphere {
  double x, y, z, radius;
};

struct PrintModel {
  std::vector<PrintSphere> spheres;
  bool cut = false;              // the solid is clipped to z >= 0: a flat face on the bed
  double voxel = 0;              // mm
  double scale = 0;              // mm per packing unit
  double extent[3] = {0, 0, 0};  // mm: the box [0, extent] holds the solid
};

// The smallest kept sphere spans this many voxels across its radius when the voxel is chosen.
inline constexpr double kVoxelsPerSmallestRadius = 3.0;

// `cutAboveZ`: the threshold of the last above-z removal, whose cut face goes to the bed (the
// model is turned over about the x axis for that). Empty when nothing is kept.
PrintModel BuildPrintModel(const SphereList& spheres, const MeshOptions& options,
                           std::optional<float> cutAboveZ);

// Bytes the level set and the mesh of the model are expected to take: both grow with the
// spheres' surface in voxels.
int64_t EstimatedMeshBytes(const PrintModel& model);
