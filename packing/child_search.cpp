#include "packing/child_search.h"

#include <cstring>

#include "base/processor_features.h"
#include "packing/record_lanes.h"

namespace {

int32_t FindChildrenOneByOne(const CalculationRun& run, const SphereRecord* parents, int32_t begin,
                             int32_t end, int inversionShift, SphereRecord* out) {
  SphereRecord* next = out;
  SphereGeometry geometry;
  for (int32_t p = begin; p < end; ++p) {
    const SphereRecord& parent = parents[p];
    const double shrinkLimit = kShrinkFactor * Curvature(parent);
    for (int e = 0; e < kInversionCount; ++e) {
      SphereRecord child = Invert(parent, e);
      if (!AcceptChild(child, shrinkLimit, e, run.inversionSpheres, run.limits, geometry)) continue;
      child.root = parent.root | (e << inversionShift);
      *next++ = child;
    }
  }
  return static_cast<int32_t>(next - out);
}

#ifdef SFERION_RECORD_LANES

// The outer-region rule of AcceptChild as a table: for inversion e (0 .. 3), bit h is set when
// a child inside exactly the inversion spheres of `h` (bit i - 1 for sphere i) is accepted.
constexpr uint16_t OuterRegionRule(int e) {
  uint16_t accepted = 0;
  for (int h = 1; h < 16; ++h) {
    int lowest = 0, highest = 0, hits = 0;
    for (int i = 1; i <= 4; ++i) {
      if (h & (1 << (i - 1))) {
        if (hits++ == 0) lowest = i;
        highest = i;
      }
    }
    // Where inversion spheres overlap, one inversion owns the overlap (I1, I2, I4, I3).
    const bool accept = hits == 1 || (e == 0 && highest == 4) || (e == 1 && highest == 3) ||
                        (e == 3 && lowest == 1 && highest == 2);
    if (accept) accepted = static_cast<uint16_t>(accepted | (1 << h));
  }
  return accepted;
}
constexpr uint16_t kOuterRegionRule[4] = {OuterRegionRule(0), OuterRegionRule(1),
                                          OuterRegionRule(2), OuterRegionRule(3)};

// The sign of weight e (a, b, c, d) in the numerators of x, y and z (SphereFromRecord).
constexpr int kSignInX[4] = {1, -1, -1, 1};
constexpr int kSignInY[4] = {-1, 1, -1, 1};
constexpr int kSignInZ[4] = {-1, -1, 1, 1};

struct LaneConstants {
  __m256d curvatureScale, centreScale, one, centralRadiusSq, curvatureLimit, shrinkFactor;
  __m256d centreX[4], centreY[4], centreZ[4], radiusSq[4];
  bool limited;
};

// Four parents, lane q for parent q, and the curvature their children must exceed.
struct ParentLanes : RecordLanes {
  __m256d shrinkLimit;
};

__attribute__((target("avx2"))) inline ParentLanes LoadParents(const SphereRecord* parents,
                                                               const LaneConstants& c) {
  ParentLanes lanes;
  static_cast<RecordLanes&>(lanes) = LoadRecordLanes(parents);
  const __m256d parentCurvature = _mm256_add_pd(
      _mm256_mul_pd(_mm256_cvtepi32_pd(lanes.sum), c.curvatureScale), _mm256_cvtepi32_pd(lanes.m));
  lanes.shrinkLimit = _mm256_mul_pd(c.shrinkFactor, parentCurvature);
  return lanes;
}

// Lane q of the result: whether the child of parent q with curvature `k` and centre numerators
// (x, y, z) passes the shrink and curvature tests and lies on the side of the central inversion
// sphere that `central` names; its centre is left in `centre`. These are the operations of
// AcceptChild in its order, without fused multiply-adds, so every lane decides as it does.
__attribute__((target("avx2"))) inline __m256d ShrinksAndLies(const __m256d k, const __m128i x,
                                                              const __m128i y, const __m128i z,
                                                              const ParentLanes& lanes,
                                                              const LaneConstants& c, bool central,
                                                              __m256d centre[3]) {
  __m256d pass = _mm256_cmp_pd(k, lanes.shrinkLimit, _CMP_GT_OQ);
  if (c.limited) pass = _mm256_and_pd(pass, _mm256_cmp_pd(k, c.curvatureLimit, _CMP_LT_OQ));
  const __m256d scale = _mm256_mul_pd(c.centreScale, _mm256_div_pd(c.one, k));
  centre[0] = _mm256_mul_pd(_mm256_cvtepi32_pd(x), scale);
  centre[1] = _mm256_mul_pd(_mm256_cvtepi32_pd(y), scale);
  centre[2] = _mm256_mul_pd(_mm256_cvtepi32_pd(z), scale);
  const __m256d j = _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(centre[0], centre[0]), _mm256_mul_pd(centre[1], centre[1])),
      _mm256_mul_pd(centre[2], centre[2]));
  return _mm256_and_pd(pass,
                       _mm256_cmp_pd(j, c.centralRadiusSq, central ? _CMP_LE_OQ : _CMP_GE_OQ));
}

// The parents' children under inversion e (0 .. 3), as bits (bit q for parent q).
template <int e>
__attribute__((target("avx2"))) inline int OuterChildren(const ParentLanes& lanes,
                                                         const LaneConstants& c) {
  // Weight e becomes sum - 2 x weight: it grows by sum - 3 x weight, and so does every sum of
  // weights it enters with a plus sign.
  const __m128i w = lanes.weight[e];
  const __m128i growth = _mm_sub_epi32(lanes.sum, _mm_add_epi32(_mm_add_epi32(w, w), w));
  auto moved = [&](__m128i numerator, int sign) {
    return sign > 0 ? _mm_add_epi32(numerator, growth) : _mm_sub_epi32(numerator, growth);
  };
  const __m256d k = _mm256_add_pd(
      _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_add_epi32(lanes.sum, growth)), c.curvatureScale),
      _mm256_cvtepi32_pd(lanes.m));
  __m256d centre[3];
  const __m256d pass = ShrinksAndLies(k, moved(lanes.x, kSignInX[e]), moved(lanes.y, kSignInY[e]),
                                      moved(lanes.z, kSignInZ[e]), lanes, c, false, centre);
  // The region: bit i for inversion sphere i + 1, in each lane.
  __m256i region = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const __m256d dx = _mm256_sub_pd(centre[0], c.centreX[i]);
    const __m256d dy = _mm256_sub_pd(centre[1], c.centreY[i]);
    const __m256d dz = _mm256_sub_pd(centre[2], c.centreZ[i]);
    const __m256d distanceSq = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
    const __m256d inside = _mm256_cmp_pd(distanceSq, c.radiusSq[i], _CMP_LT_OQ);
    region = _mm256_or_si256(
        region, _mm256_and_si256(_mm256_castpd_si256(inside), _mm256_set1_epi64x(1 << i)));
  }
  // The rule's bit for the region, moved up to the lane's sign.
  const __m256i ruled = _mm256_sllv_epi64(_mm256_set1_epi64x(kOuterRegionRule[e]),
                                          _mm256_sub_epi64(_mm256_set1_epi64x(63), region));
  return _mm256_movemask_pd(_mm256_and_pd(pass, _mm256_castsi256_pd(ruled)));
}

// The parents' children under the central inversion, as bits. Its child adds sum - 6 m to every
// weight, which leaves the centre numerators as they are.
__attribute__((target("avx2"))) inline int CentralChildren(const ParentLanes& lanes,
                                                           const LaneConstants& c) {
  const __m128i sum = lanes.sum, m = lanes.m;
  const __m128i childSum = _mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(sum, 2), sum),
                                         _mm_mullo_epi32(m, _mm_set1_epi32(24)));
  const __m128i childM = _mm_sub_epi32(sum, _mm_add_epi32(_mm_slli_epi32(m, 2), m));
  const __m256d k = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(childSum), c.curvatureScale),
                                  _mm256_cvtepi32_pd(childM));
  __m256d centre[3];
  return _mm256_movemask_pd(ShrinksAndLies(k, lanes.x, lanes.y, lanes.z, lanes, c, true, centre));
}

// Writes the five candidate children of `parent` one after the other from `next`, each over the
// last unless bit q of kept[e] keeps the child of inversion e; returns the position after those
// kept. Writes one record past them.
__attribute__((target("avx2"))) inline SphereRecord* WriteChildren(const SphereRecord& parent,
                                                                   const int kept[5], int q,
                                                                   int inversionShift,
                                                                   SphereRecord* next) {
  const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&parent.a));
  const int32_t sum = parent.a + parent.b + parent.c + parent.d;
  const __m128i replaced = _mm_sub_epi32(_mm_set1_epi32(sum), _mm_add_epi32(weights, weights));
  auto write = [&](__m128i childWeights, int32_t m, int e) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&next->a), childWeights);
    const uint64_t tail = static_cast<uint32_t>(m) |
                          uint64_t{static_cast<uint32_t>(parent.root | (e << inversionShift))}
                              << 32;
    std::memcpy(&next->m, &tail, sizeof tail);
    next += (kept[e] >> q) & 1;
  };
  write(_mm_blend_epi32(weights, replaced, 1), parent.m, 0);
  write(_mm_blend_epi32(weights, replaced, 2), parent.m, 1);
  write(_mm_blend_epi32(weights, replaced, 4), parent.m, 2);
  write(_mm_blend_epi32(weights, replaced, 8), parent.m, 3);
  write(_mm_add_epi32(weights, _mm_set1_epi32(sum - 6 * parent.m)), sum - 5 * parent.m,
        kCentralInversion);
  return next;
}

// Four parents at a time: lane q of every test holds parent q, and each inversion tests the four
// parents' children together. Every lane goes through the operations of AcceptChild, so the
// children are those of the one-by-one search, bit for bit. Children are written without a
// branch on the decisions, which follow no pattern a processor could learn.
__attribute__((target("avx2"))) int32_t FindChildrenFourAtOnce(const CalculationRun& run,
                                                               const SphereRecord* parents,
                                                               int32_t begin, int32_t end,
                                                               int inversionShift,
                                                               SphereRecord* out) {
  const InversionSpheres& spheres = run.inversionSpheres;
  LaneConstants c;
  c.curvatureScale = _mm256_set1_pd(kCurvatureScale);
  c.centreScale = _mm256_set1_pd(kCentreScale);
  c.one = _mm256_set1_pd(1.0);
  c.centralRadiusSq = _mm256_set1_pd(kCentralRadiusSq);
  c.curvatureLimit = _mm256_set1_pd(run.limits.curvatureLimit);
  c.shrinkFactor = _mm256_set1_pd(kShrinkFactor);
  c.limited = run.limits.limitCurvature;
  for (int i = 0; i < 4; ++i) {
    c.centreX[i] = _mm256_set1_pd(spheres.centreX[i + 1]);
    c.centreY[i] = _mm256_set1_pd(spheres.centreY[i + 1]);
    c.centreZ[i] = _mm256_set1_pd(spheres.centreZ[i + 1]);
    c.radiusSq[i] = _mm256_set1_pd(spheres.radiusSq[i + 1]);
  }

  // Four parents write at most sixteen children and one record past them; while that fits in
  // the room for four per parent, the writes need no check. Only a chunk whose parents have had
  // nearly four children each gets near the end of its room, and finishes one by one.
  const int64_t room = 4 * int64_t{end - begin};
  constexpr int64_t kQuadWrites = 4 * 4 + 1;
  SphereRecord* next = out;
  int32_t p = begin;
  for (; p + 4 <= end && (next - out) + kQuadWrites <= room; p += 4) {
    const ParentLanes lanes = LoadParents(parents + p, c);
    const int byInversion[5] = {OuterChildren<0>(lanes, c), OuterChildren<1>(lanes, c),
                                OuterChildren<2>(lanes, c), OuterChildren<3>(lanes, c),
                                CentralChildren(lanes, c)};
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q)
      next = WriteChildren(parents[p + q], byInversion, q, inversionShift, next);
  }
  const int32_t found = static_cast<int32_t>(next - out);
  return found + FindChildrenOneByOne(run, parents, p, end, inversionShift, next);
}

#endif

}  // namespace

int32_t FindChildren(const CalculationRun& run, const SphereRecord* parents, int32_t begin,
                     int32_t end, int inversionShift, SphereRecord* out) {
#ifdef SFERION_RECORD_LANES
  if (run.fourAtOnce) {
    return FindChildrenFourAtOnce(run, parents, begin, end, inversionShift, out);
  }
#endif
  return FindChildrenOneByOne(run, parents, begin, end, inversionShift, out);
}

bool CanSearchFourAtOnce() {
#ifdef SFERION_RECORD_LANES
  return DetectProcessorFeatures().cpuHasAvx2 != 0;
#else
  return false;
#endif
}
