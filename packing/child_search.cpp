#include "packing/child_search.h"

#include <algorithm>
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
  // Starting at 1 leaves bit 0 clear, so a child outside all four inversion spheres is refused for
  // every inversion.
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
    // For e = 3, h = 3 (spheres 1 and 2) is accepted, but h = 7 is not, because its highest sphere
    // is 3.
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

__attribute__((target("avx2"))) LaneConstants LaneConstantsOf(const CalculationRun& run) {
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
  return c;
}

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

// The tests below are the operations of AcceptChild in its order, without fused multiply-adds,
// so that every lane decides as it does.

// Lane q: whether the child of parent q with curvature `k` passes the shrink and curvature tests.
__attribute__((target("avx2"))) inline __m256d Shrinks(const __m256d k, const ParentLanes& lanes,
                                                       const LaneConstants& c) {
  __m256d pass = _mm256_cmp_pd(k, lanes.shrinkLimit, _CMP_GT_OQ);
  if (c.limited) pass = _mm256_and_pd(pass, _mm256_cmp_pd(k, c.curvatureLimit, _CMP_LT_OQ));
  return pass;
}

// The centre of spheres of curvature `k` and centre numerators (x, y, z), left in `centre`, and
// its squared distance from the middle.
__attribute__((target("avx2"))) inline __m256d CentreOf(const __m256d k, const __m128i x,
                                                        const __m128i y, const __m128i z,
                                                        const LaneConstants& c, __m256d centre[3]) {
  const __m256d scale = _mm256_mul_pd(c.centreScale, _mm256_div_pd(c.one, k));
  centre[0] = _mm256_mul_pd(_mm256_cvtepi32_pd(x), scale);
  centre[1] = _mm256_mul_pd(_mm256_cvtepi32_pd(y), scale);
  centre[2] = _mm256_mul_pd(_mm256_cvtepi32_pd(z), scale);
  return _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(centre[0], centre[0]), _mm256_mul_pd(centre[1], centre[1])),
      _mm256_mul_pd(centre[2], centre[2]));
}

// The outer inversion spheres a centre lies in: bit i for inversion sphere i + 1, in each lane.
__attribute__((target("avx2"))) inline __m256i RegionOf(const __m256d centre[3],
                                                        const LaneConstants& c) {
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
  return region;
}

// Lane q: the bit of `rule` (a kOuterRegionRule) for the region in lane q, as the lane's sign.
__attribute__((target("avx2"))) inline __m256d RuledBy(const __m256i rule, const __m256i region) {
  return _mm256_castsi256_pd(
      _mm256_sllv_epi64(rule, _mm256_sub_epi64(_mm256_set1_epi64x(63), region)));
}

// Weight e (0 .. 3) becomes sum - 2 x weight under outer inversion e: it grows by
// sum - 3 x weight, and so does every sum of weights it enters with a plus sign.
template <int e>
__attribute__((target("avx2"))) inline __m128i Growth(const ParentLanes& lanes) {
  const __m128i w = lanes.weight[e];
  return _mm_sub_epi32(lanes.sum, _mm_add_epi32(_mm_add_epi32(w, w), w));
}

// The curvature of the parents' children under outer inversion e (0 .. 3).
template <int e>
__attribute__((target("avx2"))) inline __m256d OuterCurvature(const ParentLanes& lanes,
                                                              const LaneConstants& c) {
  return _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_add_epi32(lanes.sum, Growth<e>(lanes))),
                                     c.curvatureScale),
                       _mm256_cvtepi32_pd(lanes.m));
}

// The curvature of the parents' children under the central inversion. Its child adds sum - 6 m
// to every weight, which leaves the centre numerators as they are.
__attribute__((target("avx2"))) inline __m256d CentralCurvature(const ParentLanes& lanes,
                                                                const LaneConstants& c) {
  const __m128i sum = lanes.sum, m = lanes.m;
  const __m128i childSum = _mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(sum, 2), sum),
                                         _mm_mullo_epi32(m, _mm_set1_epi32(24)));
  const __m128i childM = _mm_sub_epi32(sum, _mm_add_epi32(_mm_slli_epi32(m, 2), m));
  return _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(childSum), c.curvatureScale),
                       _mm256_cvtepi32_pd(childM));
}

// The parents' children under the central inversion, as bits.
__attribute__((target("avx2"))) inline int CentralChildren(const ParentLanes& lanes,
                                                           const LaneConstants& c) {
  const __m256d k = CentralCurvature(lanes, c);
  const __m256d shrinks = Shrinks(k, lanes, c);
  __m256d centre[3];
  const __m256d j = CentreOf(k, lanes.x, lanes.y, lanes.z, c, centre);
  return _mm256_movemask_pd(
      _mm256_and_pd(shrinks, _mm256_cmp_pd(j, c.centralRadiusSq, _CMP_LE_OQ)));
}

// The parents' children under inversion e (0 .. 3), as bits (bit q for parent q).
template <int e>
__attribute__((target("avx2"))) inline int OuterChildren(const ParentLanes& lanes,
                                                         const LaneConstants& c) {
  const __m128i growth = Growth<e>(lanes);
  auto moved = [&](__m128i numerator, int sign) {
    return sign > 0 ? _mm_add_epi32(numerator, growth) : _mm_sub_epi32(numerator, growth);
  };
  const __m256d k = OuterCurvature<e>(lanes, c);
  const __m256d shrinks = Shrinks(k, lanes, c);
  __m256d centre[3];
  const __m256d j = CentreOf(k, moved(lanes.x, kSignInX[e]), moved(lanes.y, kSignInY[e]),
                             moved(lanes.z, kSignInZ[e]), c, centre);
  const __m256d pass = _mm256_and_pd(shrinks, _mm256_cmp_pd(j, c.centralRadiusSq, _CMP_GE_OQ));
  const __m256d ruled = RuledBy(_mm256_set1_epi64x(kOuterRegionRule[e]), RegionOf(centre, c));
  return _mm256_movemask_pd(_mm256_and_pd(pass, ruled));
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
  const LaneConstants c = LaneConstantsOf(run);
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

// Of four candidate children, lane q for candidate q, each as WriteChildren writes it (its
// inversion above the root), those that lie where their inversion owns them, as bits. A child's
// record gives the curvature and centre numerators the parent's lanes give it, to the bit.
__attribute__((target("avx2"))) inline int CandidatesThatLie(const SphereRecord* candidates,
                                                             int inversionShift,
                                                             const LaneConstants& c) {
  const RecordLanes lanes = LoadRecordLanes(candidates);
  const __m256d k = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(lanes.sum), c.curvatureScale),
                                  _mm256_cvtepi32_pd(lanes.m));
  __m256d centre[3];
  const __m256d j = CentreOf(k, lanes.x, lanes.y, lanes.z, c, centre);
  const __m128i inversion = _mm_srl_epi32(_mm_setr_epi32(candidates[0].root, candidates[1].root,
                                                         candidates[2].root, candidates[3].root),
                                          _mm_cvtsi32_si128(inversionShift));
  // Each lane's rule; the central inversion's lanes read none.
  const __m256i rules = _mm256_setr_epi32(kOuterRegionRule[0], kOuterRegionRule[1],
                                          kOuterRegionRule[2], kOuterRegionRule[3], 0, 0, 0, 0);
  const __m256i rule = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(rules, _mm256_castsi128_si256(inversion))));
  const __m256d outer = _mm256_and_pd(_mm256_cmp_pd(j, c.centralRadiusSq, _CMP_GE_OQ),
                                      RuledBy(rule, RegionOf(centre, c)));
  const __m256d central = _mm256_cmp_pd(j, c.centralRadiusSq, _CMP_LE_OQ);
  const __m256i isCentral =
      _mm256_cmpeq_epi64(_mm256_cvtepu32_epi64(inversion), _mm256_set1_epi64x(kCentralInversion));
  return _mm256_movemask_pd(_mm256_blendv_pd(outer, central, _mm256_castsi256_pd(isCentral)));
}

// Parents whose candidates are taken together: their room stays in the cache.
constexpr int32_t kCandidateParents = 64;

// As FindChildrenFourAtOnce, in two passes over each group of parents: the shrink and curvature
// tests of all five inversions first, which most children of a curvature limit fail, and the
// centre and region tests then only on the candidates that passed them, four at a time whatever
// their inversions. Without a curvature limit four children in five pass, and one pass is faster.
__attribute__((target("avx2"))) int32_t FindChildrenInTwoPasses(const CalculationRun& run,
                                                                const SphereRecord* parents,
                                                                int32_t begin, int32_t end,
                                                                int inversionShift,
                                                                SphereRecord* out) {
  const LaneConstants c = LaneConstantsOf(run);
  // Five candidates a parent at most, one record written past them, and three more that fill
  // the last group of four.
  SphereRecord candidates[kInversionCount * kCandidateParents + 4];
  // A group's children, at most its candidates, and one record past them must fit in the room
  // for four per parent; only a chunk whose parents have had nearly four children each gets near
  // the end of it, and finishes one by one.
  const int64_t room = 4 * int64_t{end - begin};
  SphereRecord* next = out;
  int32_t p = begin;
  while (p + 4 <= end) {
    const int32_t groupEnd = p + std::min(kCandidateParents, (end - p) & ~3);
    SphereRecord* candidate = candidates;
    for (int32_t q0 = p; q0 < groupEnd; q0 += 4) {
      const ParentLanes lanes = LoadParents(parents + q0, c);
      const int shrinking[5] = {_mm256_movemask_pd(Shrinks(OuterCurvature<0>(lanes, c), lanes, c)),
                                _mm256_movemask_pd(Shrinks(OuterCurvature<1>(lanes, c), lanes, c)),
                                _mm256_movemask_pd(Shrinks(OuterCurvature<2>(lanes, c), lanes, c)),
                                _mm256_movemask_pd(Shrinks(OuterCurvature<3>(lanes, c), lanes, c)),
                                _mm256_movemask_pd(Shrinks(CentralCurvature(lanes, c), lanes, c))};
#pragma GCC unroll 4
      for (int q = 0; q < 4; ++q) {
        candidate = WriteChildren(parents[q0 + q], shrinking, q, inversionShift, candidate);
      }
    }
    const auto count = static_cast<int32_t>(candidate - candidates);
    if ((next - out) + count + 1 > room) break;
    std::memset(static_cast<void*>(candidate), 0, 3 * sizeof(SphereRecord));
    for (int32_t i = 0; i < count; i += 4) {
      const int lie = CandidatesThatLie(candidates + i, inversionShift, c) &
                      ((1 << std::min(count - i, 4)) - 1);
#pragma GCC unroll 4
      for (int q = 0; q < 4; ++q) {
        std::memcpy(static_cast<void*>(next), &candidates[i + q], sizeof(SphereRecord));
        next += (lie >> q) & 1;
      }
    }
    p = groupEnd;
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
    if (run.limits.limitCurvature) {
      return FindChildrenInTwoPasses(run, parents, begin, end, inversionShift, out);
    }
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
