#include "render/shadow.h"

#include <algorithm>
#include <cmath>

#include "render/shadow_candidates.h"
#include "render/shadow_index.h"

bool ShadowBlocked(const ShadowScene& scene, int32_t sphere, float dx, float dy, float nz,
                   const float light[3]) {
  if (scene.index && scene.candidates) {
    return ShadowBlockedByCandidates(scene, *scene.index, *scene.candidates, sphere, dx, dy, nz,
                                     light);
  }
  if (scene.index) return ShadowBlockedIndexed(scene, *scene.index, sphere, dx, dy, nz, light);
  return ShadowBlockedBruteForce(scene, sphere, dx, dy, nz, light);
}

bool ShadowBlockedBruteForce(const ShadowScene& scene, int32_t sphere, float dx, float dy,
                             float nz, const float light[3]) {
  const ShadowRay ray = ShadowRayFrom(scene, scene.spheres[sphere], dx, dy, nz, light);
  // Two loops around the sphere itself keep the skip out of the inner loop.
  for (int32_t m = 0; m < sphere; ++m) {
    if (SphereBlocksRay(scene.spheres[m], ray)) return true;
  }
  for (int32_t m = sphere + 1; m < scene.sphereCount; ++m) {
    if (SphereBlocksRay(scene.spheres[m], ray)) return true;
  }
  return false;
}

namespace {

// A shadow ray in packing coordinates: its start, its unit direction, and how far beyond a
// bounding sphere it may pass and still have to enter it. The margin lies far above the
// rounding of the per-sphere test and of the rotation (centres of at most a few units, in
// float), and far below the sizes that decide how well the hierarchy culls.
struct PackingRay {
  float origin[3];
  float direction[3];
  float margin;
};

PackingRay ToPacking(const ShadowTurn& turn, const ShadowRay& ray) {
  const double origin[3] = {ray.x, ray.y, ray.depth};
  const double along[3] = {ray.light[0], ray.light[1], -double{ray.light[2]}};
  double o[3], d[3];
  TurnToPacking(turn, origin, o);
  TurnToPacking(turn, along, d);
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  PackingRay p;
  double size = 0;
  for (int a = 0; a < 3; ++a) {
    p.origin[a] = static_cast<float>(o[a]);
    p.direction[a] = static_cast<float>(d[a] / length);
    size = std::max(size, std::fabs(o[a]));
  }
  p.margin = static_cast<float>(2e-5 * (1 + size));
  return p;
}

// Whether the ray's half-line passes within the node's bounding sphere (plus the margin). A NaN
// anywhere answers no: such a ray is blocked by no sphere in the plain search either.
inline bool RayNearNode(const PackingRay& ray, const ShadowIndex::Node& node) {
  const float vx = node.x - ray.origin[0], vy = node.y - ray.origin[1],
              vz = node.z - ray.origin[2];
  const float t = std::max(0.0f, vx * ray.direction[0] + vy * ray.direction[1] +
                                     vz * ray.direction[2]);
  const float ex = vx - t * ray.direction[0], ey = vy - t * ray.direction[1],
              ez = vz - t * ray.direction[2];
  const float limit = node.radius + ray.margin;
  return ex * ex + ey * ey + ez * ez <= limit * limit;
}

}  // namespace

bool ShadowBlockedIndexed(const ShadowScene& scene, const ShadowIndex& index, int32_t sphere,
                          float dx, float dy, float nz, const float light[3]) {
  // A switched-off light (all zero) is blocked by nothing: every sphere fails the sign test.
  if (light[0] == 0 && light[1] == 0 && light[2] == 0) return false;
  if (index.nodes.empty()) return false;
  const ShadowRay ray = ShadowRayFrom(scene, scene.spheres[sphere], dx, dy, nz, light);
  const PackingRay packingRay = ToPacking(scene.turn, ray);

  int32_t stack[kShadowIndexMaxDepth + 2];
  int32_t depth = 0;
  stack[depth++] = 0;
  while (depth > 0) {
    int32_t at = stack[--depth];
    // Down the first children, the second ones kept for later.
    for (;;) {
      const ShadowIndex::Node& node = index.nodes[at];
      if (!RayNearNode(packingRay, node)) break;
      if (node.count == 0) {
        stack[depth++] = node.first;
        ++at;
        continue;
      }
      const int32_t* members = index.order.data() + node.first;
      for (int32_t k = 0; k < node.count; ++k) {
        const int32_t m = members[k];
        if (m != sphere && SphereBlocksRay(scene.spheres[m], ray)) return true;
      }
      break;
    }
  }
  return false;
}
