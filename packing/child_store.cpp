/*
 * Turns accepted child records into spheres: each child's weights become a centre, radius,
 * generation, lineage code and, where the scheme allows, a colour, written to parallel arrays at
 * consecutive indices from a given first one. Children arrive with the producing inversion packed
 * above the root, and both routes split the two before anything is stored. One route takes four
 * children at once with AVX2 and leaves the remainder to the scalar route, which also serves as
 * the reference for its results. Nothing here grows an array, so the caller must have made room
 * beforehand.
 */
#include "packing/child_store.h"

#include "packing/record_lanes.h"

namespace {

// The colour `colours` give a sphere of lineage code `code`, radius and height, where they give
// one (not kNone).
inline uint16_t ColourOf(const StoreColours& colours, int code, float radius, float z) {
  switch (colours.kind) {
    case StoreColours::kByCode:
      return colours.byCode[code];
    case StoreColours::kByRadius:
      return RadiusColourIndex(radius);
    case StoreColours::kByHeight:
      return HeightColourIndex(z);
    case StoreColours::kNone:
      break;
  }
  return 0;
}

// Stores one child as sphere i. It works on a copy, because the root must lose its inversion bits
// before the record is passed on. A null `record` means that no later step needs the child as a
// parent.
void StoreOne(SphereList& spheres, const SphereRecord& found, int32_t i, uint16_t generation,
              const StoreColours& colours, SphereRecord* record) {
  SphereRecord child = found;
  const int e = child.root >> kInversionShift;
  // The next search ORs its own inversion into these bits, so they must be clear: a leftover 2
  // combined with 1 would read as inversion 3.
  child.root &= (1 << kInversionShift) - 1;
  const SphereGeometry g = SphereFromRecord(child);
  const int code = LineageCode(child.root, e);
  spheres.lineageCodes[i] = static_cast<int8_t>(code);
  spheres.centres[3 * i + 0] = static_cast<float>(g.x);
  spheres.centres[3 * i + 1] = static_cast<float>(g.y);
  spheres.centres[3 * i + 2] = static_cast<float>(g.z);
  spheres.generations[i] = generation;
  spheres.viewSpheres[i].radius = static_cast<float>(g.radius);
  // Under kNone the colour index keeps whatever it held.
  if (colours.kind != StoreColours::kNone) {
    spheres.viewSpheres[i].colourIndex =
        ColourOf(colours, code, static_cast<float>(g.radius), static_cast<float>(g.z));
  }
  if (record) *record = child;
}

#ifdef SFERION_RECORD_LANES

// Multiplies in double and rounds to float once at the end, as the scalar casts do.
__attribute__((target("avx2"))) inline __m128 Coordinate(__m256d scale, __m128i numerator) {
  return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(numerator), scale));
}

// Four children, lane q for child q, through the operations of SphereFromRecord in its order,
// without fused multiply-adds, so that every lane gives its bits.
__attribute__((target("avx2"))) inline void StoreFour(SphereList& spheres,
                                                      const SphereRecord* children, int32_t first,
                                                      uint16_t generation,
                                                      const StoreColours& colours,
                                                      SphereRecord* records) {
  const RecordLanes lanes = LoadRecordLanes(children);
  const __m256d k =
      _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(lanes.sum), _mm256_set1_pd(kCurvatureScale)),
                    _mm256_cvtepi32_pd(lanes.m));
  const __m256d radius = _mm256_div_pd(_mm256_set1_pd(1.0), k);
  // Multiplying by the rounded reciprocal, not dividing kCentreScale by k, keeps the scalar
  // rounding; a direct division could differ in the last bit.
  const __m256d scale = _mm256_mul_pd(_mm256_set1_pd(kCentreScale), radius);
  const __m128 x = Coordinate(scale, lanes.x);
  const __m128 y = Coordinate(scale, lanes.y);
  const __m128 z = Coordinate(scale, lanes.z);
  // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
  const __m128 xy01 = _mm_unpacklo_ps(x, y);  // x0 y0 x1 y1
  const __m128 xy23 = _mm_unpackhi_ps(x, y);  // x2 y2 x3 y3
  float* centres = spheres.centres + 3 * int64_t{first};
  // The three stores cover exactly twelve floats, so nothing past the fourth centre is touched:
  // with first = 8 they fill floats 24 to 35.
  _mm_storeu_ps(centres, _mm_shuffle_ps(xy01, _mm_shuffle_ps(z, x, _MM_SHUFFLE(1, 1, 0, 0)),
                                        _MM_SHUFFLE(2, 0, 1, 0)));
  _mm_storeu_ps(centres + 4,
                _mm_shuffle_ps(_mm_shuffle_ps(xy01, z, _MM_SHUFFLE(1, 1, 3, 3)), xy23,
                               _MM_SHUFFLE(1, 0, 2, 0)));
  _mm_storeu_ps(centres + 8,
                _mm_shuffle_ps(_mm_shuffle_ps(z, xy23, _MM_SHUFFLE(2, 2, 2, 2)),
                               _mm_shuffle_ps(xy23, z, _MM_SHUFFLE(3, 3, 3, 3)),
                               _MM_SHUFFLE(2, 0, 2, 0)));
  // Colours are chosen from the values already rounded to float, as in StoreOne, so a sphere near
  // a colour boundary gets the same index by either route.
  float radii[4], heights[4];
  _mm_storeu_ps(radii, _mm256_cvtpd_ps(radius));
  _mm_storeu_ps(heights, z);
  // The arrays once: a store through the codes could otherwise be taken to change them.
  ViewSphere* const views = spheres.viewSpheres;
  int8_t* const codes = spheres.lineageCodes;
  uint16_t* const generations = spheres.generations;
  for (int q = 0; q < 4; ++q) {
    const int32_t i = first + q;
    const int32_t root = children[q].root & ((1 << kInversionShift) - 1);
    const int code = LineageCode(root, children[q].root >> kInversionShift);
    codes[i] = static_cast<int8_t>(code);
    generations[i] = generation;
    views[i].radius = radii[q];
    if (colours.kind != StoreColours::kNone) {
      views[i].colourIndex = ColourOf(colours, code, radii[q], heights[q]);
    }
    if (records) {
      SphereRecord& record = records[q];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&record.a), lanes.row[q]);
      record.m = children[q].m;
      record.root = root;
    }
  }
}

// Four at a time, and the rest one by one.
__attribute__((target("avx2"))) void StoreFourAtOnce(SphereList& spheres,
                                                     const SphereRecord* children, int32_t count,
                                                     int32_t first, uint16_t generation,
                                                     const StoreColours& colours,
                                                     SphereRecord* records) {
  // With count = 11, two rounds store children 0 to 7 and the loop below stores 8, 9 and 10; a
  // count under four goes there entirely.
  int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    StoreFour(spheres, children + j, first + j, generation, colours,
              records ? records + j : nullptr);
  }
  for (; j < count; ++j) {
    StoreOne(spheres, children[j], first + j, generation, colours, records ? records + j : nullptr);
  }
}

#endif

}  // namespace

void StoreChildren(SphereList& spheres, const SphereRecord* children, int32_t count, int32_t first,
                   uint16_t generation, const StoreColours& colours, SphereRecord* records,
                   bool fourAtOnce) {
#ifdef SFERION_RECORD_LANES
  // May be set only where the processor has AVX2, which CanSearchFourAtOnce reports; elsewhere
  // these instructions would fault.
  if (fourAtOnce) {
    StoreFourAtOnce(spheres, children, count, first, generation, colours, records);
    return;
  }
#else
  (void)fourAtOnce;
#endif
  for (int32_t j = 0; j < count; ++j) {
    StoreOne(spheres, children[j], first + j, generation, colours, records ? records + j : nullptr);
  }
}
