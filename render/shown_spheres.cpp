/*
 * Gathers what drawing out of list order relies on: a bit set of the spheres seen in a band's
 * rows, and the range of the list's radii. Both results carry the list's version, by which a stale
 * one is told.
 */
#include "render/shown_spheres.h"

#include <algorithm>
#include <cmath>

#include "packing/sphere_list.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define SFERION_SHOWN_SSE2 1
#endif

void NoteShownSpheres(ShownSpheres& shown, const SphereList& spheres, const int32_t* plane,
                      int32_t pitch, int32_t y0, int32_t y1) {
  const auto count = static_cast<int64_t>(spheres.sphereCount);
  shown.listVersion = 0;
  shown.bits.assign(static_cast<size_t>((count + 63) / 64), 0);
  uint64_t* const bits = shown.bits.data();
  // A code's sign is dropped, and 0 or a number beyond the list is ignored. Widening before
  // negating keeps the lowest int32_t from overflowing. Sphere 65 sets bit 0 of word 1.
  auto note = [&](int32_t code) {
    const int64_t k = code < 0 ? -int64_t{code} : code;
    if (k != 0 && k <= count) bits[(k - 1) >> 6] |= uint64_t{1} << ((k - 1) & 63);
  };
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t* row = plane + static_cast<int64_t>(y) * pitch;
    if (pitch > 0) note(row[0]);
    // Neighbouring pixels mostly show the same sphere: only where a pixel differs from the one
    // before it is it noted.
    int32_t c = 1;
#ifdef SFERION_SHOWN_SSE2
    for (; c + 4 <= pitch; c += 4) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c - 1));
      // Pixels 7 7 9 9 after a 7 match their left neighbours in lanes 0, 1 and 3: mask 11,
      // inverted 4, so only lane 2 is noted.
      int32_t changed = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(here, before))) & 15;
      for (; changed != 0; changed &= changed - 1) note(row[c + __builtin_ctz(changed)]);
    }
#endif
    for (; c < pitch; ++c) {
      if (row[c] != row[c - 1]) note(row[c]);
    }
  }
  shown.listVersion = spheres.version;
}

const RadiusRange& RadiiOf(RadiusRange& range, const SphereList& spheres) {
  if (range.listVersion == spheres.version) return range;
  float smallest = INFINITY, largest = 0;
  bool notANumber = false;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    const float r = spheres.viewSpheres[i].radius;
    // A NaN fails the test below, so it is remembered apart. Without any positive radius the range
    // stays infinity to 0.
    notANumber = notANumber || std::isnan(r);
    if (r > 0) {
      smallest = std::min(smallest, r);
      largest = std::max(largest, r);
    }
  }
  range = RadiusRange{spheres.version, smallest, notANumber ? INFINITY : largest};
  return range;
}
