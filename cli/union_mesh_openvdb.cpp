// The only source file that instantiates OpenVDB's templates: they take minutes to compile,
// and the rest of the program never sees them. It is built as a module of its own, which
// sferion-render loads only for --stl: OpenVDB's library alone maps 57 MB, which a run under a
// tight address-space limit must not pay (cli/union_mesh_loader.cpp).
#include <openvdb/openvdb.h>
#include <openvdb/tools/Composite.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/ParticlesToLevelSet.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <cstdio>

#include "cli/mesh_shells.h"
#include "cli/union_mesh.h"

namespace {

// The narrow band on each side of the surface, in voxels.
constexpr float kHalfWidth = 3.0f;

// The spheres as OpenVDB's rasterizer reads particles.
class SphereParticles {
 public:
  using PosType = openvdb::Vec3R;
  explicit SphereParticles(const std::vector<PrintSphere>& spheres) : spheres_(spheres) {}
  size_t size() const { return spheres_.size(); }
  void getPos(size_t n, openvdb::Vec3R& position) const {
    position = openvdb::Vec3R(spheres_[n].x, spheres_[n].y, spheres_[n].z);
  }
  void getPosRad(size_t n, openvdb::Vec3R& position, openvdb::Real& radius) const {
    getPos(n, position);
    radius = spheres_[n].radius;
  }

 private:
  const std::vector<PrintSphere>& spheres_;
};

// Twice the signed volume of the closed mesh times 3, by the divergence theorem: positive when
// the triangles turn counter-clockwise seen from outside.
double OrientedVolume(const TriangleMesh& mesh) {
  double sum = 0;
  for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
    const float* a = &mesh.vertices[3 * mesh.triangles[t]];
    const float* b = &mesh.vertices[3 * mesh.triangles[t + 1]];
    const float* c = &mesh.vertices[3 * mesh.triangles[t + 2]];
    sum += a[0] * (double{b[1]} * c[2] - double{b[2]} * c[1]) -
           a[1] * (double{b[0]} * c[2] - double{b[2]} * c[0]) +
           a[2] * (double{b[0]} * c[1] - double{b[1]} * c[0]);
  }
  return sum;
}

}  // namespace

extern "C" bool SferionBuildUnionMesh(const PrintModel& model, TriangleMesh& mesh,
                                      const std::function<void(const std::string&)>& progress,
                                      std::string& error) {
  if (model.spheres.empty()) {
    error = "no sphere is large enough for --min-radius";
    return false;
  }
  openvdb::initialize();
  char line[160];

  // The union: every sphere rasterized into one level set, each voxel keeping the nearest
  // surface.
  std::snprintf(line, sizeof line, "mesh: level set of %zu spheres, voxel %.4g mm",
                model.spheres.size(), model.voxel);
  progress(line);
  openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(kHalfWidth * model.voxel);
  grid->setTransform(openvdb::math::Transform::createLinearTransform(model.voxel));
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  openvdb::tools::ParticlesToLevelSet<openvdb::FloatGrid> rasterizer(*grid);
  // A sphere of a voxel or two still shows as a bump; below one voxel nothing would.
  rasterizer.setRmin(1.0);
  SphereParticles particles(model.spheres);
  rasterizer.rasterizeSpheres(particles);
  rasterizer.finalize(true);
  if (rasterizer.getMinCount() > 0) {
    std::snprintf(line, sizeof line,
                  "mesh: %zu spheres smaller than a voxel are left out (use a smaller --voxel)",
                  rasterizer.getMinCount());
    progress(line);
  }

  // A cut model keeps z >= 0: the flat face for the bed.
  if (model.cut) {
    progress("mesh: cutting the face for the bed");
    const double pad = 4 * kHalfWidth * model.voxel;
    const openvdb::BBoxd box(
        openvdb::Vec3d(-pad, -pad, 0),
        openvdb::Vec3d(model.extent[0] + pad, model.extent[1] + pad, model.extent[2] + pad));
    openvdb::FloatGrid::Ptr half = openvdb::tools::createLevelSetBox<openvdb::FloatGrid>(
        box, grid->transform(), double{kHalfWidth});
    openvdb::tools::csgIntersection(*grid, *half);
  }

  progress("mesh: extracting the surface");
  std::vector<openvdb::Vec3s> points;
  std::vector<openvdb::Vec3I> triangles;
  std::vector<openvdb::Vec4I> quads;
  openvdb::tools::volumeToMesh(*grid, points, triangles, quads, 0.0, 0.0);
  grid.reset();

  mesh.vertices.clear();
  mesh.triangles.clear();
  mesh.vertices.reserve(points.size() * 3);
  for (const openvdb::Vec3s& p : points) {
    mesh.vertices.insert(mesh.vertices.end(), {p.x(), p.y(), p.z()});
  }
  mesh.triangles.reserve(triangles.size() * 3 + quads.size() * 6);
  for (const openvdb::Vec3I& t : triangles)
    mesh.triangles.insert(mesh.triangles.end(), {t[0], t[1], t[2]});
  for (const openvdb::Vec4I& q : quads) {
    mesh.triangles.insert(mesh.triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  }
  // The extraction's winding follows the grid's sign convention; slicers want the normals out.
  if (OrientedVolume(mesh) < 0) {
    for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
      std::swap(mesh.triangles[t + 1], mesh.triangles[t + 2]);
    }
  }
  if (const int32_t cavities = DropEnclosedCavities(mesh); cavities > 0) {
    std::snprintf(line, sizeof line, "mesh: %d sealed voids filled", cavities);
    progress(line);
  }
  std::snprintf(line, sizeof line, "mesh: %zu triangles", mesh.triangles.size() / 3);
  progress(line);
  if (mesh.triangles.empty()) {
    error = "the surface is empty: the voxel is too large for the spheres";
    return false;
  }
  return true;
}
