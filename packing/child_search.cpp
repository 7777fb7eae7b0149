/*
 * Tests the children that the inversions make from a range of parent records and writes the
 * accepted ones to the caller's buffer, returning their number. FindChildren picks between a plain
 * loop and an AVX2 loop that tests a parent's outer inversions as four lanes. Both give the same
 * children in the same order, parent by parent and by inversion within a parent, so the choice
 * affects speed only. The run is only read, and results go to out alone.
 */
#include "packing/child_search.h"

#include "base/processor_features.h"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
// AVX2 is enabled by a target attribute on one function, so the other functions here don't depend
// on that attribute and the choice can wait until run time.
#define SFERION_SEARCH_AVX2 1
#endif

namespace {

// Nothing checks the end of out: the caller must provide room for kInversionCount records per
// parent, the case where every child is accepted.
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
      // The inversion number joins the parent's root by OR, so the bits from inversionShift up
      // must still be clear. With root 2, e = 3 and a shift of 3 the child gets 2 | 24 = 26.
      child.root = parent.root | (e << inversionShift);
      *next++ = child;
    }
  }
  return static_cast<int32_t>(next - out);
}

#ifdef SFERION_SEARCH_AVX2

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

// The children of the outer inversions I1 .. I4 differ from their parent in one weight each, so
// one parent gives four lanes: lane e holds the child of inversion e. Every lane goes through
// the same operations as AcceptChild, in the same order and without fused multiply-adds, so the
// lanes decide exactly as the one-by-one test; the central inversion keeps that test.
__attribute__((target("avx2"))) int32_t FindChildrenFourAtOnce(const CalculationRun& run,
                                                               const SphereRecord* parents,
                                                               int32_t begin, int32_t end,
                                                               int inversionShift,
                                                               SphereRecord* out) {
  const InversionSpheres& spheres = run.inversionSpheres;
  const __m256d curvatureScale = _mm256_set1_pd(kCurvatureScale);
  const __m256d centreScale = _mm256_set1_pd(kCentreScale);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d centralRadiusSq = _mm256_set1_pd(kCentralRadiusSq);
  const __m256d curvatureLimit = _mm256_set1_pd(run.limits.curvatureLimit);
  const bool limited = run.limits.limitCurvature;
  __m256d centreX[4], centreY[4], centreZ[4], radiusSq[4];
  // Sphere i + 1 goes to slot i, which matches bit i of the region mask built below.
  for (int i = 0; i < 4; ++i) {
    centreX[i] = _mm256_set1_pd(spheres.centreX[i + 1]);
    centreY[i] = _mm256_set1_pd(spheres.centreY[i + 1]);
    centreZ[i] = _mm256_set1_pd(spheres.centreZ[i + 1]);
    radiusSq[i] = _mm256_set1_pd(spheres.radiusSq[i + 1]);
  }

  SphereRecord* next = out;
  SphereGeometry geometry;
  for (int32_t p = begin; p < end; ++p) {
    const SphereRecord& parent = parents[p];
    const double shrinkLimit = kShrinkFactor * Curvature(parent);
    const int32_t sum = parent.a + parent.b + parent.c + parent.d;

    // Weights of the four children: lane e has weight e replaced by sum - 2 x weight.
    const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&parent.a));
    // The load takes 16 bytes starting at parent.a, so a, b, c and d must stay adjacent 32-bit
    // integers in this order. Weights 1, 2, 3, 4 have sum 10 and give 8, 6, 4, 2 here.
    const __m128i replaced = _mm_sub_epi32(_mm_set1_epi32(sum), _mm_add_epi32(weights, weights));
    // The shuffle copies one replaced weight to all lanes and the blend keeps it in its own lane
    // only. In the example a becomes 8, 1, 1, 1 and b becomes 2, 6, 2, 2, so lane 0 is the child
    // 8, 2, 3, 4.
    const __m128i a =
        _mm_blend_epi32(_mm_set1_epi32(parent.a), _mm_shuffle_epi32(replaced, 0x00), 1);
    const __m128i b =
        _mm_blend_epi32(_mm_set1_epi32(parent.b), _mm_shuffle_epi32(replaced, 0x55), 2);
    const __m128i c =
        _mm_blend_epi32(_mm_set1_epi32(parent.c), _mm_shuffle_epi32(replaced, 0xaa), 4);
    const __m128i d =
        _mm_blend_epi32(_mm_set1_epi32(parent.d), _mm_shuffle_epi32(replaced, 0xff), 8);

    const __m128i childSum = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(a, b), c), d);
    const __m256d k = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(childSum), curvatureScale),
                                    _mm256_set1_pd(static_cast<double>(parent.m)));
    // Both comparisons are strict and ordered: a curvature equal to a bound fails, and so does a
    // NaN.
    __m256d pass = _mm256_cmp_pd(k, _mm256_set1_pd(shrinkLimit), _CMP_GT_OQ);
    if (limited) pass = _mm256_and_pd(pass, _mm256_cmp_pd(k, curvatureLimit, _CMP_LT_OQ));

    int accepted = 0;
    // When no lane passes on curvature, the division and the distance tests are skipped. Otherwise
    // failing lanes are computed along with the rest, and the mask discards their results.
    if (_mm256_movemask_pd(pass) != 0) {
      // Keep the product with 1 / k: dividing centreScale by k directly can round differently and
      // change a borderline decision.
      const __m256d scale = _mm256_mul_pd(centreScale, _mm256_div_pd(one, k));
      const __m256d x = _mm256_mul_pd(
          _mm256_cvtepi32_pd(_mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(a, b), c), d)), scale);
      const __m256d y = _mm256_mul_pd(
          _mm256_cvtepi32_pd(_mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(b, a), c), d)), scale);
      const __m256d z = _mm256_mul_pd(
          _mm256_cvtepi32_pd(_mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(c, a), b), d)), scale);
      const __m256d j = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)),
                                      _mm256_mul_pd(z, z));
      // A centre exactly on the central sphere's boundary still passes.
      pass = _mm256_and_pd(pass, _mm256_cmp_pd(j, centralRadiusSq, _CMP_GE_OQ));
      const int passing = _mm256_movemask_pd(pass);
      if (passing != 0) {
        int inside[4];
        for (int i = 0; i < 4; ++i) {
          const __m256d dx = _mm256_sub_pd(x, centreX[i]);
          const __m256d dy = _mm256_sub_pd(y, centreY[i]);
          const __m256d dz = _mm256_sub_pd(z, centreZ[i]);
          const __m256d distanceSq = _mm256_add_pd(
              _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
          inside[i] = _mm256_movemask_pd(_mm256_cmp_pd(distanceSq, radiusSq[i], _CMP_LT_OQ));
        }
        for (int e = 0; e < 4; ++e) {
          // Turns the masks around, from one per sphere with a bit per lane to one per lane with a
          // bit per sphere. If inside is 1, 0, 0, 1, lane 0 gets region 9 (spheres 1 and 4), which
          // its rule accepts, and lane 1 gets region 0, which is refused.
          const int region = ((inside[0] >> e) & 1) | (((inside[1] >> e) & 1) << 1) |
                             (((inside[2] >> e) & 1) << 2) | (((inside[3] >> e) & 1) << 3);
          if (((passing >> e) & 1) != 0 && ((kOuterRegionRule[e] >> region) & 1) != 0) {
            accepted |= 1 << e;
          }
        }
      }
    }

    for (int e = 0; e < 4; ++e) {
      if ((accepted >> e) & 1) {
        SphereRecord child = Invert(parent, e);
        child.root = parent.root | (e << inversionShift);
        *next++ = child;
      }
    }
    // The central child is written after the four outer ones to keep the order by inversion
    // number.
    SphereRecord central = Invert(parent, kCentralInversion);
    if (AcceptChild(central, shrinkLimit, kCentralInversion, spheres, run.limits, geometry)) {
      central.root = parent.root | (kCentralInversion << inversionShift);
      *next++ = central;
    }
  }
  return static_cast<int32_t>(next - out);
}

#endif

}  // namespace

int32_t FindChildren(const CalculationRun& run, const SphereRecord* parents, int32_t begin,
                     int32_t end, int inversionShift, SphereRecord* out) {
#ifdef SFERION_SEARCH_AVX2
  // The flag must come from CanSearchFourAtOnce, since the processor has to support the AVX2
  // instructions behind it.
  if (run.fourAtOnce) {
    return FindChildrenFourAtOnce(run, parents, begin, end, inversionShift, out);
  }
#endif
  return FindChildrenOneByOne(run, parents, begin, end, inversionShift, out);
}

bool CanSearchFourAtOnce() {
#ifdef SFERION_SEARCH_AVX2
  return DetectProcessorFeatures().cpuHasAvx2 != 0;
#else
  return false;
#endif
}
