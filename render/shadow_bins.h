#pragma once
// What the shadow hierarchy's build knows of a sphere while it chooses splits, and the bins of
// its surface-area splits.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/shadow_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace shadow_build {

// Ten bits of a coordinate, spread to every third bit: one axis of a Morton code.
inline uint32_t SpreadToMorton(uint32_t v) {
  v = (v | v << 16) & 0x030000FF;
  v = (v | v << 8) & 0x0300F00F;
  v = (v | v << 4) & 0x030C30C3;
  v = (v | v << 2) & 0x09249249;
  return v;
}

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

// The box of the members' balls, widened by a margin far above the rounding of the view
// records and rounded outward, into child slot `k` of `node` (made for nodes of four and of
// kShadowNodeWidth children).
template <int kWidth>
void LeafBound(const Member* members, int32_t count, BoxNode<kWidth>& node, int k);

// Rough bounds for choosing splits (the stored boxes come from LeafBound): of the finite balls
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
// Members that GrowBins bins one by one. Deep in the hierarchy, neighbours in the order fall
// into ever more bins, and runs of one bin end too often to guess.
constexpr int32_t kShortBinRun = 1 << 17;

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
// would, and counts it. The bins start empty and their counts at zero.
template <typename BinOf>
void GrowBins(const Member* members, int32_t count, const BinOf& binOf, uint8_t* binAt,
              Bounds* bins, int32_t* binCount) {
#if defined(__SSE2__)
  static_assert(offsetof(Member, radius) == 3 * sizeof(float));
  // Per bin: ball lower and upper corners, centre lower and upper corners; lane 3 unused.
  // min(x, acc) and max(x, acc) keep acc when both are equal, as std::min(acc, x) and
  // std::max(acc, x) do, so signed zeros come out as the scalar growth leaves them. Member
  // after member, without gathering runs of one bin first: deep in the hierarchy such runs end
  // too often to guess, and higher up it gains next to nothing.
  __m128 corner[kBins][4];
  const __m128 inf = _mm_set1_ps(INFINITY), negInf = _mm_set1_ps(-INFINITY);
  for (int b = 0; b < kBins; ++b) {
    corner[b][0] = corner[b][2] = inf;
    corner[b][1] = corner[b][3] = negInf;
  }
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
    corner[b][0] = _mm_min_ps(_mm_sub_ps(v, r), corner[b][0]);
    corner[b][1] = _mm_max_ps(_mm_add_ps(v, r), corner[b][1]);
    corner[b][2] = _mm_min_ps(v, corner[b][2]);
    corner[b][3] = _mm_max_ps(v, corner[b][3]);
  }
  for (int b = 0; b < kBins; ++b) {
    float lane[4][4];
    for (int c = 0; c < 4; ++c) _mm_storeu_ps(lane[c], corner[b][c]);
    for (int a = 0; a < 3; ++a) {
      bins[b].balls.lo[a] = lane[0][a];
      bins[b].balls.hi[a] = lane[1][a];
      bins[b].centres.lo[a] = lane[2][a];
      bins[b].centres.hi[a] = lane[3][a];
    }
  }
#else
  for (int32_t i = 0; i < count; ++i) {
    binAt[i] = static_cast<uint8_t>(binOf(members[i]));
    bins[binAt[i]].Grow(ItemBounds(members[i]));
    ++binCount[binAt[i]];
  }
#endif
}

}  // namespace shadow_build
