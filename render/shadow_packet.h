#pragma once
// Four spheres in view coordinates, and the per-sphere shadow test on all four at once.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/shadow.h"

// An unused lane has radius -inf, which no ray passes inside, and sphere -1.
struct ShadowPacket {
  float x[4], y[4], depth[4], radius[4];
  int32_t sphere[4];
};

#if defined(__SSE2__)
// A ray's values in all four lanes, made once for the many spheres it is tested against.
struct LaneRay {
  __m128 x, y, depth, l0, l1, l2;
  __m128i self;
};

inline LaneRay LaneRayOf(const ShadowRay& ray, int32_t self) {
  return {_mm_set1_ps(ray.x),        _mm_set1_ps(ray.y),        _mm_set1_ps(ray.depth),
          _mm_set1_ps(ray.light[0]), _mm_set1_ps(ray.light[1]), _mm_set1_ps(ray.light[2]),
          _mm_set1_epi32(self)};
}

// SphereBlocksRay's arithmetic on four lanes, each rejection written as the negation of its
// comparison so that a NaN decides as it does there: the lanes (bit i for lane i) whose sphere,
// numbered other than the ray's own, the ray passes inside.
inline int LanesBlockingRay(__m128 x, __m128 y, __m128 depth, __m128 r, __m128i sphere,
                            const LaneRay& ray) {
  const __m128 a = _mm_sub_ps(depth, ray.depth);
  __m128 keep = _mm_cmpngt_ps(a, r);
  const __m128 toX = _mm_sub_ps(x, ray.x);
  const __m128 toY = _mm_sub_ps(y, ray.y);
  const __m128 along = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(toX, ray.l0), _mm_mul_ps(toY, ray.l1)),
                                  _mm_mul_ps(a, ray.l2));
  keep = _mm_and_ps(keep, _mm_cmpnle_ps(along, _mm_setzero_ps()));
  const __m128 r2 = _mm_mul_ps(r, r);
  const __m128 ex = _mm_sub_ps(toX, _mm_mul_ps(along, ray.l0));
  const __m128 ex2 = _mm_mul_ps(ex, ex);
  keep = _mm_and_ps(keep, _mm_cmpngt_ps(ex2, r2));
  const __m128 ey = _mm_sub_ps(toY, _mm_mul_ps(along, ray.l1));
  const __m128 exy2 = _mm_add_ps(ex2, _mm_mul_ps(ey, ey));
  keep = _mm_and_ps(keep, _mm_cmpngt_ps(exy2, r2));
  const __m128 ez = _mm_add_ps(a, _mm_mul_ps(along, ray.l2));
  keep = _mm_and_ps(keep, _mm_cmplt_ps(_mm_add_ps(exy2, _mm_mul_ps(ez, ez)), r2));
  const __m128i other = _mm_cmpeq_epi32(sphere, ray.self);
  keep = _mm_andnot_ps(_mm_castsi128_ps(other), keep);
  return _mm_movemask_ps(keep);
}

inline int LanesBlockingRay(__m128 x, __m128 y, __m128 depth, __m128 r, __m128i sphere,
                            const ShadowRay& ray, int32_t self) {
  return LanesBlockingRay(x, y, depth, r, sphere, LaneRayOf(ray, self));
}

// Whether the ray passes inside any of the four lanes' spheres other than `self`.
inline bool LanesBlockRay(__m128 x, __m128 y, __m128 depth, __m128 r, __m128i sphere,
                          const ShadowRay& ray, int32_t self) {
  return LanesBlockingRay(x, y, depth, r, sphere, ray, self) != 0;
}
#endif

// Whether the ray passes inside any sphere of the packet other than `self`.
inline bool PacketBlocksRay(const ShadowPacket& p, const ShadowRay& ray, int32_t self) {
#if defined(__SSE2__)
  return LanesBlockRay(_mm_loadu_ps(p.x), _mm_loadu_ps(p.y), _mm_loadu_ps(p.depth),
                       _mm_loadu_ps(p.radius),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.sphere)), ray, self);
#else
  for (int lane = 0; lane < 4; ++lane) {
    ViewSphere t;
    t.viewX = p.x[lane];
    t.viewY = p.y[lane];
    t.viewDepth = p.depth[lane];
    t.radius = p.radius[lane];
    if (p.sphere[lane] != self && SphereBlocksRay(t, ray)) return true;
  }
  return false;
#endif
}
