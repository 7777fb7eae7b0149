#pragma once
// What the shadow hierarchy's build knows of a sphere while it chooses splits, and the bins of
// its surface-area splits.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/shadow_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace shadow_build {

// Ten bits of a coordinate, spread to every third bit: one axis of a Morton code.
constexpr uint32_t SpreadToMorton(uint32_t v) {
  v = (v | v << 16) & 0x030000FF;
  v = (v | v << 8) & 0x0300F00F;
  v = (v | v << 4) & 0x030C30C3;
  v = (v | v << 2) & 0x09249249;
  return v;
}

// SpreadToMorton of every ten-bit value: the loops that spread the coordinates of millions of
// spheres look it up.
inline constexpr std::array<uint32_t, 1024> kMortonSpread = [] {
  std::array<uint32_t, 1024> spread{};
  for (uint32_t v = 0; v < spread.size(); ++v) spread[v] = SpreadToMorton(v);
  return spread;
}();

// Per-thread counts of a counting sort (thread t's count of bucket b at t x buckets + b) turned
// into where each thread places its first item of each bucket: the buckets in order, and within
// a bucket the threads in order, so that the sort is stable.
template <typename Count>
void PlaceCountsByThread(Count* counts, int32_t buckets, int32_t threads) {
  Count placed = 0;
  for (int32_t b = 0; b < buckets; ++b) {
    for (int32_t t = 0; t < threads; ++t) {
      Count& slot = counts[static_cast<size_t>(t) * buckets + b];
      const Count n = slot;
      slot = placed;
      placed += n;
    }
  }
}

// A sphere as the build reads it, copied next to its neighbours in the order.
struct Member {
  float centre[3];
  float radius;
  int32_t sphere;
};

// Far above the rounding of the per-sphere test and of the rotation (coordinates of a few units
// in float), far below the smallest sphere that matters for how well the tree culls.
inline constexpr double kMarginAbsolute = 2e-5;
inline constexpr double kMarginRelative = 1e-5;

// The box of `count` balls, each a centre and a radius side by side as in Member, widened by a
// margin far above the rounding of the view records and rounded outward, into child slot `k`
// of `node`. Each bound is the least (greatest) of centre - |radius| (centre + |radius|) in
// double precision; with SSE2 two axes share a register, and the bounds are the same.
template <typename Ball, int kWidth>
void BallsBound(const Ball* balls, int32_t count, BoxNode<kWidth>& node, int k) {
  static_assert(offsetof(Ball, radius) == offsetof(Ball, centre) + 3 * sizeof(float));
  double lo[3], hi[3];
  bool finite = true;
#if defined(__SSE2__)
  __m128d loXY = _mm_set1_pd(INFINITY), hiXY = _mm_set1_pd(-INFINITY);
  __m128d loZ = loXY, hiZ = hiXY;
  __m128 bad = _mm_setzero_ps();
  for (int32_t m = 0; m < count; ++m) {
    const __m128 ball = _mm_loadu_ps(balls[m].centre);  // x, y, z, radius
    // x - x is 0 for a finite x and NaN for an infinite or NaN one.
    bad = _mm_or_ps(bad, _mm_cmpunord_ps(_mm_sub_ps(ball, ball), _mm_setzero_ps()));
    const __m128d xy = _mm_cvtps_pd(ball);
    const __m128d zr = _mm_cvtps_pd(_mm_movehl_ps(ball, ball));
    const __m128d r = _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_unpackhi_pd(zr, zr));
    // min(x, acc) keeps acc unless x is less, as std::min(acc, x) does.
    loXY = _mm_min_pd(_mm_sub_pd(xy, r), loXY);
    hiXY = _mm_max_pd(_mm_add_pd(xy, r), hiXY);
    loZ = _mm_min_sd(_mm_sub_sd(zr, r), loZ);
    hiZ = _mm_max_sd(_mm_add_sd(zr, r), hiZ);
  }
  finite = _mm_movemask_ps(bad) == 0;
  _mm_storeu_pd(lo, loXY);
  _mm_storeu_pd(hi, hiXY);
  _mm_store_sd(&lo[2], loZ);
  _mm_store_sd(&hi[2], hiZ);
#else
  for (int a = 0; a < 3; ++a) {
    lo[a] = INFINITY;
    hi[a] = -INFINITY;
  }
  for (int32_t m = 0; m < count; ++m) {
    const float* c = balls[m].centre;
    const double r = std::fabs(double{balls[m].radius});
    for (int a = 0; a < 3; ++a) {
      finite = finite && std::isfinite(c[a]);
      lo[a] = std::min(lo[a], c[a] - r);
      hi[a] = std::max(hi[a], c[a] + r);
    }
    finite = finite && std::isfinite(r);
  }
#endif
  for (int a = 0; a < 3; ++a) {
    // A sphere with an infinite or NaN part: the leaf is entered by every ray, and the
    // per-sphere test decides as the plain search does.
    if (!finite) {
      node.box[0][a][k] = -INFINITY;
      node.box[1][a][k] = INFINITY;
      continue;
    }
    const double margin =
        kMarginAbsolute + kMarginRelative * std::max(std::fabs(lo[a]), std::fabs(hi[a]));
    node.box[0][a][k] = std::nextafter(static_cast<float>(lo[a] - margin), -INFINITY);
    node.box[1][a][k] = std::nextafter(static_cast<float>(hi[a] + margin), INFINITY);
  }
}

// Rough bounds for choosing splits (the stored boxes come from BallsBound): of the finite balls
// and of the finite centres.
struct Box {
  float lo[3] = {INFINITY, INFINITY, INFINITY};
  float hi[3] = {-INFINITY, -INFINITY, -INFINITY};

  void Grow(const Box& b) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], b.lo[a]);
      hi[a] = std::max(hi[a], b.hi[a]);
    }
  }
  float HalfArea() const {
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    return dx >= 0 ? dx * dy + dy * dz + dz * dx : 0;
  }
};

struct Bounds {
  Box balls, centres;

  void Grow(const Bounds& b) {
    balls.Grow(b.balls);
    centres.Grow(b.centres);
  }
};

// Bins of a surface-area split.
constexpr int kBins = 12;

// A box of the split's sweeps over the bins: with SSE its corners in two registers (lane 3
// unused), growing and measured as Box does it, to the bit. min(x, acc) and max(x, acc) keep
// acc when both are equal, as std::min(acc, x) and std::max(acc, x) do, so signed zeros come
// out alike; the half area adds its three products in Box's order.
#if defined(__SSE2__)
struct LaneBox {
  __m128 lo = _mm_set1_ps(INFINITY);
  __m128 hi = _mm_set1_ps(-INFINITY);
};
inline void Grow(LaneBox& box, const LaneBox& b) {
  box.lo = _mm_min_ps(b.lo, box.lo);
  box.hi = _mm_max_ps(b.hi, box.hi);
}
inline float HalfArea(const LaneBox& box) {
  const __m128 d = _mm_sub_ps(box.hi, box.lo);
  // dx x dy, dy x dz, dz x dx
  const __m128 products = _mm_mul_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1)));
  const __m128 sum = _mm_add_ss(_mm_add_ss(products, _mm_shuffle_ps(products, products, 1)),
                                _mm_shuffle_ps(products, products, 2));
  return _mm_cvtss_f32(d) >= 0 ? _mm_cvtss_f32(sum) : 0;
}
inline Box ToBox(const LaneBox& box) {
  float lo[4], hi[4];
  _mm_storeu_ps(lo, box.lo);
  _mm_storeu_ps(hi, box.hi);
  Box b;
  for (int a = 0; a < 3; ++a) {
    b.lo[a] = lo[a];
    b.hi[a] = hi[a];
  }
  return b;
}
#else
using LaneBox = Box;
inline void Grow(Box& box, const Box& b) {
  box.Grow(b);
}
inline float HalfArea(const Box& box) {
  return box.HalfArea();
}
inline Box ToBox(const Box& box) {
  return box;
}
#endif

// A bin of a surface-area split: of the balls and the centres of its members.
struct BinBounds {
  LaneBox balls, centres;
};
inline void Grow(BinBounds& bin, const BinBounds& b) {
  Grow(bin.balls, b.balls);
  Grow(bin.centres, b.centres);
}
inline Bounds ToBounds(const BinBounds& bin) {
  return {ToBox(bin.balls), ToBox(bin.centres)};
}

// The bounds of one member's ball and centre; empty when any part is infinite or not a number.
inline Bounds ItemBounds(const Member& member) {
  Bounds b;
  const float* c = member.centre;
  const float r = std::fabs(member.radius);
  bool finite = std::isfinite(r);
  for (int a = 0; a < 3; ++a) finite = finite && std::isfinite(c[a]);
  if (!finite) return b;
  for (int a = 0; a < 3; ++a) {
    b.balls.lo[a] = c[a] - r;
    b.balls.hi[a] = c[a] + r;
    b.centres.lo[a] = b.centres.hi[a] = c[a];
  }
  return b;
}

// Puts members 0 .. count - 1 into bins by binOf (0 .. kBins - 1), noting each one's bin in
// binAt: grows the bin by the member's ball and centre, as Bounds::Grow of its ItemBounds
// would, and counts it. The bins start empty and their counts at zero. Member after member,
// without gathering runs of one bin first: deep in the hierarchy such runs end too often to
// guess, and higher up it gains next to nothing.
template <typename BinOf>
void GrowBins(const Member* members, int32_t count, const BinOf& binOf, uint8_t* binAt,
              BinBounds* bins, int32_t* binCount) {
#if defined(__SSE2__)
  static_assert(offsetof(Member, radius) == 3 * sizeof(float));
  const __m128 signBit = _mm_set1_ps(-0.0f);
  for (int32_t i = 0; i < count; ++i) {
    const int b = binOf(members[i]);
    binAt[i] = static_cast<uint8_t>(b);
    ++binCount[b];
    const __m128 v = _mm_loadu_ps(members[i].centre);  // x, y, z, radius
    // A part that is infinite or not a number leaves the bins as they are (an empty
    // ItemBounds), though the member still counts.
    if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps())) != 0xF) continue;
    const __m128 r = _mm_andnot_ps(signBit, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
    Grow(bins[b], BinBounds{{_mm_sub_ps(v, r), _mm_add_ps(v, r)}, {v, v}});
  }
#else
  for (int32_t i = 0; i < count; ++i) {
    binAt[i] = static_cast<uint8_t>(binOf(members[i]));
    const Bounds item = ItemBounds(members[i]);
    Grow(bins[binAt[i]], BinBounds{item.balls, item.centres});
    ++binCount[binAt[i]];
  }
#endif
}

}  // namespace shadow_build
