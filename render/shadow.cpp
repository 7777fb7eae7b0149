#include "render/shadow.h"

#include <cmath>
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/shadow_candidates.h"
#include "render/shadow_index.h"
#include "render/shadow_packet.h"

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

// The ray as the box test wants it: per axis the origin, the inverse direction, and which
// corner of a box (0 lower, 1 upper) the ray meets first.
struct BoxRay {
  float origin[3];
  float inverse[3];
  int nearSide[3];
};

// An axis the ray runs parallel to gets a huge finite inverse instead of infinity: an origin
// inside the slab then never narrows the interval, one outside pushes it far beyond any box,
// and no 0 x infinity can make a NaN. A box wrongly entered costs only a visit; none that the
// ray meets is ever missed.
BoxRay MakeBoxRay(const float origin[3], const float direction[3]) {
  BoxRay ray;
  for (int a = 0; a < 3; ++a) {
    ray.origin[a] = origin[a];
    const float d = direction[a];
    ray.inverse[a] = d == 0 ? 1e30f : 1 / d;
    ray.nearSide[a] = d < 0 ? 1 : 0;
  }
  return ray;
}

// Which of the node's four boxes the ray enters (bit k for child k), and the entry distances.
inline int EnterBoxes(const ShadowIndex::Node& node, const BoxRay& ray, float entry[4]) {
#if defined(__SSE2__)
  __m128 near = _mm_setzero_ps();
  __m128 far = _mm_set1_ps(INFINITY);
  for (int a = 0; a < 3; ++a) {
    const __m128 lo = _mm_loadu_ps(node.box[ray.nearSide[a]][a]);
    const __m128 hi = _mm_loadu_ps(node.box[1 - ray.nearSide[a]][a]);
    const __m128 origin = _mm_set1_ps(ray.origin[a]);
    const __m128 inverse = _mm_set1_ps(ray.inverse[a]);
    near = _mm_max_ps(near, _mm_mul_ps(_mm_sub_ps(lo, origin), inverse));
    far = _mm_min_ps(far, _mm_mul_ps(_mm_sub_ps(hi, origin), inverse));
  }
  _mm_storeu_ps(entry, near);
  return _mm_movemask_ps(_mm_cmple_ps(near, far));
#else
  int mask = 0;
  for (int k = 0; k < 4; ++k) {
    float near = 0, far = INFINITY;
    for (int a = 0; a < 3; ++a) {
      const float lo = node.box[ray.nearSide[a]][a][k];
      const float hi = node.box[1 - ray.nearSide[a]][a][k];
      near = std::max(near, (lo - ray.origin[a]) * ray.inverse[a]);
      far = std::min(far, (hi - ray.origin[a]) * ray.inverse[a]);
    }
    entry[k] = near;
    if (near <= far) mask |= 1 << k;
  }
  return mask;
#endif
}

}  // namespace

bool ShadowBlockedIndexed(const ShadowScene& scene, const ShadowIndex& index, int32_t sphere,
                          float dx, float dy, float nz, const float light[3]) {
  // A switched-off light (all zero) is blocked by nothing: every sphere fails the sign test.
  if (light[0] == 0 && light[1] == 0 && light[2] == 0) return false;
  if (index.nodes.empty()) return false;
  const ShadowRay ray = ShadowRayFrom(scene, scene.spheres[sphere], dx, dy, nz, light);
  const float origin[3] = {ray.x, ray.y, ray.depth};
  const float direction[3] = {light[0], light[1], -light[2]};
  const BoxRay boxRay = MakeBoxRay(origin, direction);

  // Depth-first, nearer children first: the spheres next to the start of the ray are the likely
  // blockers, and any hit ends the search.
  int32_t stack[3 * kShadowIndexMaxDepth + 4];
  int32_t depth = 0;
  stack[depth++] = 0;
  while (depth > 0) {
    const ShadowIndex::Node& node = index.nodes[stack[--depth]];
    float entry[4];
    for (int mask = EnterBoxes(node, boxRay, entry); mask != 0; mask &= mask - 1) {
      const int k = __builtin_ctz(static_cast<unsigned>(mask));
      if (node.count[k] == 0) {
        stack[depth++] = node.first[k];
        continue;
      }
      for (int32_t e = node.first[k]; e < node.first[k] + node.count[k]; ++e) {
        if (PacketBlocksRay(index.packets[e], ray, sphere)) return true;
      }
    }
  }
  return false;
}
