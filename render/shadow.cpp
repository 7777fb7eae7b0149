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

// A shadow ray in packing coordinates as the box test wants it: per axis the origin, the
// inverse direction, and which corner of a box (0 lower, 1 upper) the ray meets first.
struct PackingRay {
  float origin[3];
  float inverse[3];
  int nearSide[3];
};

// An axis the ray runs parallel to gets a huge finite inverse instead of infinity: an origin
// inside the slab then never narrows the interval, one outside pushes it far beyond any box,
// and no 0 x infinity can make a NaN. A box wrongly entered costs only a visit; none that the
// ray meets is ever missed.
PackingRay ToPacking(const ShadowTurn& turn, const ShadowRay& ray) {
  const double origin[3] = {ray.x, ray.y, ray.depth};
  const double along[3] = {ray.light[0], ray.light[1], -double{ray.light[2]}};
  double o[3], d[3];
  TurnToPacking(turn, origin, o);
  TurnToPacking(turn, along, d);
  PackingRay p;
  for (int a = 0; a < 3; ++a) {
    p.origin[a] = static_cast<float>(o[a]);
    const auto direction = static_cast<float>(d[a]);
    p.inverse[a] = direction == 0 ? 1e30f : 1 / direction;
    p.nearSide[a] = direction < 0 ? 1 : 0;
  }
  return p;
}

// Whether the ray enters the node's box at or after its start, and where.
inline bool EntersBox(const PackingRay& ray, const ShadowIndex::Node& node, float& entry) {
  float near = 0, far = INFINITY;
  for (int a = 0; a < 3; ++a) {
    const float lo = ray.nearSide[a] ? node.hi[a] : node.lo[a];
    const float hi = ray.nearSide[a] ? node.lo[a] : node.hi[a];
    near = std::max(near, (lo - ray.origin[a]) * ray.inverse[a]);
    far = std::min(far, (hi - ray.origin[a]) * ray.inverse[a]);
  }
  entry = near;
  return near <= far;
}

}  // namespace

bool ShadowBlockedIndexed(const ShadowScene& scene, const ShadowIndex& index, int32_t sphere,
                          float dx, float dy, float nz, const float light[3]) {
  // A switched-off light (all zero) is blocked by nothing: every sphere fails the sign test.
  if (light[0] == 0 && light[1] == 0 && light[2] == 0) return false;
  if (index.nodes.empty()) return false;
  const ShadowRay ray = ShadowRayFrom(scene, scene.spheres[sphere], dx, dy, nz, light);
  const PackingRay packingRay = ToPacking(scene.turn, ray);

  // Depth first, the child the ray enters first first: the spheres next to the start of the
  // ray are the likely blockers, and any hit ends the search. The stack holds boxes the ray
  // enters.
  const std::vector<ShadowIndex::Node>& nodes = index.nodes;
  float entry;
  if (!EntersBox(packingRay, nodes[0], entry)) return false;
  int32_t stack[kShadowIndexMaxDepth + 2];
  int32_t depth = 0;
  int32_t at = 0;
  for (;;) {
    const ShadowIndex::Node& node = nodes[at];
    if (node.count == 0) {
      const int32_t a = at + 1, b = node.first;
      float entryA, entryB;
      const bool enterA = EntersBox(packingRay, nodes[a], entryA);
      const bool enterB = EntersBox(packingRay, nodes[b], entryB);
      if (enterA && enterB) {
        const bool aFirst = entryA <= entryB;
        stack[depth++] = aFirst ? b : a;
        at = aFirst ? a : b;
        continue;
      }
      if (enterA || enterB) {
        at = enterA ? a : b;
        continue;
      }
    } else {
      const int32_t* members = index.order.data() + node.first;
      for (int32_t k = 0; k < node.count; ++k) {
        const int32_t m = members[k];
        if (m != sphere && SphereBlocksRay(scene.spheres[m], ray)) return true;
      }
    }
    if (depth == 0) break;
    at = stack[--depth];
  }
  return false;
}
