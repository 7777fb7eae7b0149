#include "cli/print_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

PrintModel BuildPrintModel(const SphereList& spheres, const MeshOptions& options,
                           std::optional<float> cutAboveZ) {
  PrintModel model;
  model.cut = cutAboveZ.has_value();
  // Kept spheres in packing units, grown; the cut turns the model over so that its face lies
  // down: (x, y, z) -> (x, -y, cut - z), a half turn about the x axis.
  std::vector<PrintSphere> kept;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    const double r = spheres.viewSpheres[i].radius;
    if (r < options.minRadius) continue;
    const float* c = &spheres.centres[3 * i];
    PrintSphere s{c[0], c[1], c[2], r * (1 + options.overlap)};
    if (model.cut) s = {s.x, -s.y, *cutAboveZ - s.z, s.radius};
    kept.push_back(s);
  }
  if (kept.empty()) return model;

  double low[3], high[3];
  for (int a = 0; a < 3; ++a) {
    low[a] = std::numeric_limits<double>::max();
    high[a] = std::numeric_limits<double>::lowest();
  }
  double smallest = std::numeric_limits<double>::max();
  for (const PrintSphere& s : kept) {
    const double centre[3] = {s.x, s.y, s.z};
    for (int a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], centre[a] - s.radius);
      high[a] = std::max(high[a], centre[a] + s.radius);
    }
    smallest = std::min(smallest, s.radius);
  }
  // The cut face lies at z = 0 whatever reaches below it.
  if (model.cut) low[2] = std::max(low[2], 0.0);
  const double across = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
  model.scale = options.printSize / across;
  for (int a = 0; a < 3; ++a) model.extent[a] = (high[a] - low[a]) * model.scale;
  for (PrintSphere& s : kept) {
    s = {(s.x - low[0]) * model.scale, (s.y - low[1]) * model.scale, (s.z - low[2]) * model.scale,
         s.radius * model.scale};
  }
  model.spheres = std::move(kept);
  model.voxel =
      options.voxel > 0 ? options.voxel : smallest * model.scale / kVoxelsPerSmallestRadius;
  return model;
}

int64_t EstimatedMeshBytes(const PrintModel& model) {
  // Per voxel of surface: a narrow band of 6 voxels of 4 bytes with their share of the tree,
  // the points and quads of the mesh and the triangles made from them.
  constexpr double kBytesPerSurfaceVoxel = 6 * 6 + 12 + 16 + 24;
  double area = 0;
  for (const PrintSphere& s : model.spheres) area += 4 * std::numbers::pi * s.radius * s.radius;
  const double bytes = area / (model.voxel * model.voxel) * kBytesPerSurfaceVoxel;
  return bytes > 9e18 ? INT64_MAX : static_cast<int64_t>(bytes);
}
