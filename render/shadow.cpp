#include "render/shadow.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "base/avx2_target.h"
#include "render/shadow_candidates.h"
#include "render/shadow_index.h"
#include "render/shadow_packet.h"

bool ShadowBlocked(const ShadowScene& scene, int32_t sphere, float dx, float dy, float nz,
                   const float light[3]) {
  if (scene.index && scene.candidates) {
    int32_t& recent = RecentBlocker(*scene.candidates, light);
    if (RecentBlockerBlocks(scene, recent, sphere, dx, dy, nz, light)) return true;
    int32_t blocker = -1;
    const bool blocked = ShadowBlockedByCandidates(scene, *scene.index, *scene.candidates,
                                                   sphere, dx, dy, nz, light, &blocker);
    if (blocker >= 0) recent = blocker;
    return blocked;
  }
  if (scene.index) return ShadowBlockedIndexed(scene, *scene.index, sphere, dx, dy, nz, light);
  return ShadowBlockedBruteForce(scene, sphere, dx, dy, nz, light);
}

// The plain search's loop runs a fifth faster or slower with where it falls against the
// processor's 64-byte fetch lines, which any change elsewhere in this file moves: GCC aligns it.
#if defined(__GNUC__) && !defined(__clang__)
#define SFERION_ALIGN_LOOPS __attribute__((optimize("align-loops=64")))
#else
#define SFERION_ALIGN_LOOPS
#endif

SFERION_ALIGN_LOOPS bool ShadowBlockedBruteForce(const ShadowScene& scene, int32_t sphere, float dx,
                                                 float dy, float nz, const float light[3]) {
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

int32_t FirstBlocker(const ShadowScene& scene, const int32_t* numbers, int32_t count,
                     const ShadowRay& ray, int32_t self) {
  for (int32_t m = 0; m < count; ++m) {
    const int32_t t = numbers[m];
    if (t >= 0 && t != self && SphereBlocksRay(ShadowSphere(scene, t), ray)) return t;
  }
  return -1;
}

namespace {

// A shadow ray in packing coordinates as the box test wants it: per axis the origin, the
// inverse direction, and which corner of a box (0 lower, 1 upper) the ray meets first.
struct PackingRay {
  float origin[3];
  float inverse[3];
  int nearSide[3];
};

// The ray's start turned into packing coordinates.
void OriginToPacking(const ShadowTurn& turn, const ShadowRay& ray, float origin[3]) {
  const double view[3] = {ray.x, ray.y, ray.depth};
  double o[3];
  TurnToPacking(turn, view, o);
  for (int a = 0; a < 3; ++a) origin[a] = static_cast<float>(o[a]);
}

// An axis the ray runs parallel to gets a huge finite inverse instead of infinity: an origin
// inside the slab then never narrows the interval, one outside pushes it far beyond any box,
// and no 0 x infinity can make a NaN. A box wrongly entered costs only a visit; none that the
// ray meets is ever missed.
PackingRay ToPacking(const ShadowTurn& turn, const ShadowRay& ray) {
  const double along[3] = {ray.light[0], ray.light[1], -double{ray.light[2]}};
  double d[3];
  TurnToPacking(turn, along, d);
  PackingRay p;
  OriginToPacking(turn, ray, p.origin);
  for (int a = 0; a < 3; ++a) {
    const auto direction = static_cast<float>(d[a]);
    p.inverse[a] = direction == 0 ? 1e30f : 1 / direction;
    p.nearSide[a] = direction < 0 ? 1 : 0;
  }
  return p;
}

#if !defined(__SSE2__)
// Which of the node's boxes the ray enters at or after its start, as bits (bit k for child k).
// The walk does the same four lanes at a time where it can.
inline int EnterBoxes(const ShadowIndex::Node& node, const PackingRay& ray) {
  int mask = 0;
  for (int k = 0; k < kShadowNodeWidth; ++k) {
    float near = 0, far = INFINITY;
    for (int a = 0; a < 3; ++a) {
      const float lo = node.box[ray.nearSide[a]][a][k];
      const float hi = node.box[1 - ray.nearSide[a]][a][k];
      near = std::max(near, (lo - ray.origin[a]) * ray.inverse[a]);
      far = std::min(far, (hi - ray.origin[a]) * ray.inverse[a]);
    }
    if (near <= far) mask |= 1 << k;
  }
  return mask;
}
#endif

#if defined(SFERION_HAS_AVX2_TARGET)
// Which of the node's eight boxes the ray enters at or after its start, as bits, and in
// `inner` which of its children are nodes: the four-lane test of the walk, eight lanes in one
// step, operation for operation. `at` holds where the near and far corners of x, y and z lie.
SFERION_TARGET_AVX2 inline int EnterEight(const ShadowIndex::Node& node, const PackingRay& ray,
                                          const int at[6], int& inner) {
  static_assert(kShadowNodeWidth == 8);
  const float* box = &node.box[0][0][0];
  __m256 near[3], far[3];
  for (int a = 0; a < 3; ++a) {
    const __m256 origin = _mm256_set1_ps(ray.origin[a]);
    const __m256 inverse = _mm256_set1_ps(ray.inverse[a]);
    near[a] = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(box + at[2 * a]), origin), inverse);
    far[a] = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(box + at[2 * a + 1]), origin), inverse);
  }
  const __m256 nearest = _mm256_max_ps(_mm256_max_ps(near[0], near[1]),
                                       _mm256_max_ps(near[2], _mm256_setzero_ps()));
  const __m256 farthest = _mm256_min_ps(_mm256_min_ps(far[0], far[1]), far[2]);
  inner = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(node.count)), _mm256_setzero_si256())));
  return _mm256_movemask_ps(_mm256_cmp_ps(nearest, farthest, _CMP_LE_OQ));
}
#endif

#if defined(__SSE2__)
// The rotation's sines and cosines, each in all four lanes.
struct LaneRotation {
  __m128 sinElevation, cosElevation, sinRoll, cosRoll, sinAzimuth, cosAzimuth;
};

LaneRotation LaneRotationOf(const ViewRotation& r) {
  return {_mm_set1_ps(r.sinElevation), _mm_set1_ps(r.cosElevation), _mm_set1_ps(r.sinRoll),
          _mm_set1_ps(r.cosRoll),      _mm_set1_ps(r.sinAzimuth),   _mm_set1_ps(r.cosAzimuth)};
}
#endif

#if defined(__SSE2__)
// Four members in view coordinates.
struct TurnedFour {
  __m128 viewX, viewY, depth, radius;
};

// Members four .. four + 3, their packing centres turned as RotateSphere turns them, operation
// for operation.
inline TurnedFour TurnFour(const ShadowIndex::Member* four, const LaneRotation& r) {
  __m128 x = _mm_loadu_ps(&four[0].x);
  __m128 y = _mm_loadu_ps(&four[1].x);
  __m128 z = _mm_loadu_ps(&four[2].x);
  __m128 radius = _mm_loadu_ps(&four[3].x);
  _MM_TRANSPOSE4_PS(x, y, z, radius);
  const __m128 u = _mm_add_ps(_mm_mul_ps(x, r.cosAzimuth), _mm_mul_ps(y, r.sinAzimuth));
  const __m128 v = _mm_sub_ps(_mm_mul_ps(y, r.cosAzimuth), _mm_mul_ps(x, r.sinAzimuth));
  const __m128 w = _mm_add_ps(_mm_mul_ps(v, r.sinElevation), _mm_mul_ps(z, r.cosElevation));
  return {_mm_add_ps(_mm_mul_ps(u, r.cosRoll), _mm_mul_ps(w, r.sinRoll)),
          _mm_sub_ps(_mm_mul_ps(w, r.cosRoll), _mm_mul_ps(u, r.sinRoll)),
          _mm_sub_ps(_mm_mul_ps(v, r.cosElevation), _mm_mul_ps(z, r.sinElevation)), radius};
}
#endif

// The first of a leaf's `count` members other than the ray's own sphere that blocks the ray, as
// a position in the leaf, or -1: their packing centres turned as RotateSphere turns them,
// operation for operation, and their sphere numbers, four lanes at a time. The lanes past the
// leaf read the members after it (the arrays are padded for that) and are given the ray's own
// sphere's number, which blocks nothing.
#if defined(__SSE2__)
inline int32_t LeafBlocker(const ShadowIndex::Member* members, const int32_t* numbers,
                           int32_t count, const LaneRay& ray, const LaneRotation& r) {
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  for (int32_t start = 0; start < count; start += 4) {
    const TurnedFour t = TurnFour(members + start, r);
    const __m128i inLeaf = _mm_cmpgt_epi32(_mm_set1_epi32(count - start), lanes);
    const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(numbers + start));
    const __m128i sphere =
        _mm_or_si128(_mm_and_si128(inLeaf, loaded), _mm_andnot_si128(inLeaf, ray.self));
    const int blocking = LanesBlockingRay(t.viewX, t.viewY, t.depth, t.radius, sphere, ray);
    if (blocking != 0) return start + __builtin_ctz(static_cast<unsigned>(blocking));
  }
  return -1;
}
#else
inline int32_t LeafBlocker(const ShadowIndex::Member* members, const int32_t* numbers,
                           int32_t count, const ShadowRay& ray, int32_t self,
                           const ViewRotation& rotation) {
  for (int32_t m = 0; m < count; ++m) {
    ViewSphere t;
    t.radius = members[m].radius;
    RotateSphere(&members[m].x, rotation, t);
    if (numbers[m] != self && SphereBlocksRay(t, ray)) return m;
  }
  return -1;
}
#endif

// Whether any of a leaf's members other than sphere `self` blocks the ray, read from their view
// records.
inline bool RecordsBlockRay(const ViewSphere* spheres, const int32_t* numbers, int32_t count,
                            const ShadowRay& ray, int32_t self) {
  for (int32_t start = 0; start < count; start += 4) {
    ShadowPacket packet;
    for (int lane = 0; lane < 4; ++lane) {
      const bool used = start + lane < count;
      const ViewSphere& t = spheres[numbers[used ? start + lane : start]];
      packet.x[lane] = t.viewX;
      packet.y[lane] = t.viewY;
      packet.depth[lane] = t.viewDepth;
      packet.radius[lane] = t.radius;
      packet.sphere[lane] = used ? numbers[start + lane] : self;
    }
    if (PacketBlocksRay(packet, ray, self)) return true;
  }
  return false;
}

// The walk, reading the leaves' members from their placed copies or from the view records, and
// testing a node's boxes eight at a time with kEight.
template <bool kMembers, bool kEight>
bool SearchIndex(const ShadowScene& scene, const ShadowIndex& index, int32_t sphere,
                 const ShadowRay& ray, int32_t* blocker) {
  const PackingRay packingRay = ToPacking(scene.turn, ray);
  const ShadowIndex::Node* nodes = index.nodes.data();
  const int32_t* order = index.order.data();
  const ShadowIndex::Member* members = index.members.data();
#if defined(__SSE2__)
  // The ray's values in registers for the whole walk, and where each axis's near and far
  // corners lie in a node: the node's box test as EnterBoxes does it, four lanes at a time.
  const __m128 originX = _mm_set1_ps(packingRay.origin[0]);
  const __m128 originY = _mm_set1_ps(packingRay.origin[1]);
  const __m128 originZ = _mm_set1_ps(packingRay.origin[2]);
  const __m128 inverseX = _mm_set1_ps(packingRay.inverse[0]);
  const __m128 inverseY = _mm_set1_ps(packingRay.inverse[1]);
  const __m128 inverseZ = _mm_set1_ps(packingRay.inverse[2]);
  constexpr int kW = kShadowNodeWidth, kCorner = 3 * kW;
  const int nearXAt = packingRay.nearSide[0] * kCorner, farXAt = kCorner - nearXAt;
  const int nearYAt = packingRay.nearSide[1] * kCorner + kW, farYAt = kCorner + 2 * kW - nearYAt;
  const int nearZAt = packingRay.nearSide[2] * kCorner + 2 * kW,
            farZAt = kCorner + 4 * kW - nearZAt;
  [[maybe_unused]] const int corners[6] = {nearXAt, farXAt, nearYAt, farYAt, nearZAt, farZAt};
  const LaneRay laneRay = LaneRayOf(ray, sphere);
  const LaneRotation laneRotation = LaneRotationOf(scene.rotation);
#endif
  // Depth first, the children in no order of distance: a ray asks only whether anything blocks
  // it, nearly four in five pass everything, and sorting the children costs more than the
  // earlier ends it brings. The next node is kept at hand; the stack holds the others to open.
  int32_t stack[(kShadowNodeWidth - 1) * kShadowIndexMaxDepth + 4];
  int32_t depth = 0;
  int32_t next = 0;
  while (next >= 0) {
    const ShadowIndex::Node& node = nodes[next];
#if defined(__SSE2__)
    int mask = 0, innerMask = 0;
#if defined(SFERION_HAS_AVX2_TARGET)
    if constexpr (kEight) {
      mask = EnterEight(node, packingRay, corners, innerMask);
    } else
#endif
    for (int from = 0; from < kW; from += 4) {
      const float* box = &node.box[0][0][from];
      const __m128 nearX =
          _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(box + nearXAt), originX), inverseX);
      const __m128 farX = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(box + farXAt), originX), inverseX);
      const __m128 nearY =
          _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(box + nearYAt), originY), inverseY);
      const __m128 farY = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(box + farYAt), originY), inverseY);
      const __m128 nearZ =
          _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(box + nearZAt), originZ), inverseZ);
      const __m128 farZ = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(box + farZAt), originZ), inverseZ);
      const __m128 near =
          _mm_max_ps(_mm_max_ps(nearX, nearY), _mm_max_ps(nearZ, _mm_setzero_ps()));
      const __m128 far = _mm_min_ps(_mm_min_ps(farX, farY), farZ);
      mask |= _mm_movemask_ps(_mm_cmple_ps(near, far)) << from;
      innerMask |= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(node.count + from)),
                       _mm_setzero_si128())))
                   << from;
    }
#else
    const int mask = EnterBoxes(node, packingRay);
    int innerMask = 0;
    for (int k = 0; k < kShadowNodeWidth; ++k) innerMask |= (node.count[k] == 0 ? 1 : 0) << k;
#endif
    int inner = mask & innerMask;
    if (inner != 0) {
      next = node.first[__builtin_ctz(static_cast<unsigned>(inner))];
      for (inner &= inner - 1; inner != 0; inner &= inner - 1) {
        const int32_t child = node.first[__builtin_ctz(static_cast<unsigned>(inner))];
        const char* fetched = reinterpret_cast<const char*>(&nodes[child]);
        for (size_t line = 0; line < sizeof(ShadowIndex::Node); line += 64) {
          __builtin_prefetch(fetched + line);
        }
        stack[depth++] = child;
      }
    } else {
      next = depth > 0 ? stack[--depth] : -1;
    }
    for (int leaves = mask & ~innerMask; leaves != 0; leaves &= leaves - 1) {
      const int k = __builtin_ctz(static_cast<unsigned>(leaves));
      const int32_t* numbers = order + node.first[k];
      if constexpr (kMembers) {
        // The members turned are the records' own values: the same member blocks first.
#if defined(__SSE2__)
        const int32_t at =
            LeafBlocker(members + node.first[k], numbers, node.count[k], laneRay, laneRotation);
#else
        const int32_t at = LeafBlocker(members + node.first[k], numbers, node.count[k], ray,
                                       sphere, scene.rotation);
#endif
        if (at >= 0) {
          if (blocker) *blocker = numbers[at];
          return true;
        }
      } else if (RecordsBlockRay(scene.spheres, numbers, node.count[k], ray, sphere)) {
        if (blocker) *blocker = FirstBlocker(scene, numbers, node.count[k], ray, sphere);
        return true;
      }
    }
  }
  return false;
}

#if defined(SFERION_HAS_AVX2_TARGET)
// The whole walk compiled for AVX2, so that the eight-lane test needs no call per node.
template <bool kMembers>
SFERION_TARGET_AVX2 __attribute__((flatten)) bool SearchIndexAvx2(const ShadowScene& scene,
                                                                 const ShadowIndex& index,
                                                                 int32_t sphere,
                                                                 const ShadowRay& ray,
                                                                 int32_t* blocker) {
  return SearchIndex<kMembers, true>(scene, index, sphere, ray, blocker);
}
#endif

#if defined(SFERION_HAS_AVX2_TARGET)
// Up to kShadowRaysTogether rays toward one light walk the hierarchy together. They share the
// light's direction, so a node's boxes are read once and each ray measures them as its own walk
// would. A node is opened for the rays that entered its box and are not yet known blocked.
SFERION_TARGET_AVX2 __attribute__((flatten)) int SearchIndexTogether(
    const ShadowScene& scene, const ShadowIndex& index, int count, const int32_t* spheres,
    const ShadowRay* rays, int32_t* blockers) {
  // The rays share one direction: its inverse and near corners are the same for all of them.
  const PackingRay shared = ToPacking(scene.turn, rays[0]);
  LaneRay laneRays[kShadowRaysTogether];
  __m256 originX[kShadowRaysTogether], originY[kShadowRaysTogether], originZ[kShadowRaysTogether];
  for (int r = 0; r < count; ++r) {
    float origin[3];
    OriginToPacking(scene.turn, rays[r], origin);
    laneRays[r] = LaneRayOf(rays[r], spheres[r]);
    originX[r] = _mm256_set1_ps(origin[0]);
    originY[r] = _mm256_set1_ps(origin[1]);
    originZ[r] = _mm256_set1_ps(origin[2]);
  }
  const __m256 inverseX = _mm256_set1_ps(shared.inverse[0]);
  const __m256 inverseY = _mm256_set1_ps(shared.inverse[1]);
  const __m256 inverseZ = _mm256_set1_ps(shared.inverse[2]);
  constexpr int kW = kShadowNodeWidth, kCorner = 3 * kW;
  static_assert(kW == 8);
  const int nearXAt = shared.nearSide[0] * kCorner, farXAt = kCorner - nearXAt;
  const int nearYAt = shared.nearSide[1] * kCorner + kW, farYAt = kCorner + 2 * kW - nearYAt;
  const int nearZAt = shared.nearSide[2] * kCorner + 2 * kW, farZAt = kCorner + 4 * kW - nearZAt;
  const LaneRotation r = LaneRotationOf(scene.rotation);
  const ShadowIndex::Node* nodes = index.nodes.data();
  const int32_t* order = index.order.data();
  const ShadowIndex::Member* members = index.members.data();

  struct Open {
    int32_t node;
    int rays;
  };
  // Nodes entered wait in line as leaves do, their lines asked for when they were pushed, until
  // kLeadNodes more have joined them: popped at once, the node pushed last would wait for its
  // lines. Taking the oldest of the last few pushed changes only the order of the rays' tests,
  // not their answers. The line lets the stack grow past a depth-first walk's bound; from
  // kLineDepth on the walk goes depth first, which holds it within that bound from there.
  constexpr int kLeadNodes = 6, kNodeLine = 8, kLineDepth = 256;
  static_assert(kLeadNodes < kNodeLine && (kNodeLine & (kNodeLine - 1)) == 0);
  Open stack[kLineDepth + (kShadowNodeWidth - 1) * kShadowIndexMaxDepth + 4];
  int32_t depth = 0;
  stack[depth++] = {0, (1 << count) - 1};
  Open nodeLine[kNodeLine];
  int nodeStart = 0, nodeEnd = 0;
  int open = (1 << count) - 1;  // the rays not yet known blocked
  int blocked = 0;
  // The leaves entered wait in line, their lines asked for, until kLeadLeaves more have joined
  // them: a leaf's members are then in the cache when it is tested, where testing it at once
  // would wait for them. A leaf's members are turned once for all the rays that reached it.
  struct Leaf {
    int32_t first, count;
    int rays;
  };
  constexpr int kLeadLeaves = 6, kLine = 8;
  static_assert(kLeadLeaves < kLine && (kLine & (kLine - 1)) == 0);
  Leaf line[kLine];
  int lineStart = 0, lineEnd = 0;
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  auto TestLeaf = [&](const Leaf& leafItem) SFERION_TARGET_AVX2 {
    const int32_t* numbers = order + leafItem.first;
    const ShadowIndex::Member* leaf = members + leafItem.first;
    const int32_t size = leafItem.count;
    for (int32_t start = 0; start < size; start += 4) {
      int testing = leafItem.rays & open;
      if (testing == 0) return;
      const TurnedFour t = TurnFour(leaf + start, r);
      const __m128i inLeaf = _mm_cmpgt_epi32(_mm_set1_epi32(size - start), lanes);
      const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(numbers + start));
      for (; testing != 0; testing &= testing - 1) {
        const int ray = __builtin_ctz(static_cast<unsigned>(testing));
        const LaneRay& lane = laneRays[ray];
        const __m128i sphere =
            _mm_or_si128(_mm_and_si128(inLeaf, loaded), _mm_andnot_si128(inLeaf, lane.self));
        const int hits = LanesBlockingRay(t.viewX, t.viewY, t.depth, t.radius, sphere, lane);
        if (hits != 0) {
          blocked |= 1 << ray;
          open &= ~(1 << ray);
          if (blockers) {
            blockers[ray] = numbers[start + __builtin_ctz(static_cast<unsigned>(hits))];
          }
        }
      }
    }
  };
  while (depth > 0 || nodeStart < nodeEnd) {
    Open item;
    if (depth > kLineDepth - kShadowNodeWidth) {
      item = stack[--depth];
    } else if (depth > 0 && nodeEnd - nodeStart < kLeadNodes) {
      nodeLine[nodeEnd++ & (kNodeLine - 1)] = stack[--depth];
      continue;
    } else {
      item = nodeLine[nodeStart++ & (kNodeLine - 1)];
    }
    const int walking = item.rays & open;
    if (walking == 0) continue;
    const ShadowIndex::Node& node = nodes[item.node];
    const float* box = &node.box[0][0][0];
    const __m256 nearX = _mm256_loadu_ps(box + nearXAt), farX = _mm256_loadu_ps(box + farXAt);
    const __m256 nearY = _mm256_loadu_ps(box + nearYAt), farY = _mm256_loadu_ps(box + farYAt);
    const __m256 nearZ = _mm256_loadu_ps(box + nearZAt), farZ = _mm256_loadu_ps(box + farZAt);
    // The boxes each ray enters, eight bits a ray side by side.
    uint64_t entered = 0;
    for (int w = walking; w != 0; w &= w - 1) {
      const int ray = __builtin_ctz(static_cast<unsigned>(w));
      const __m256 n0 = _mm256_mul_ps(_mm256_sub_ps(nearX, originX[ray]), inverseX);
      const __m256 f0 = _mm256_mul_ps(_mm256_sub_ps(farX, originX[ray]), inverseX);
      const __m256 n1 = _mm256_mul_ps(_mm256_sub_ps(nearY, originY[ray]), inverseY);
      const __m256 f1 = _mm256_mul_ps(_mm256_sub_ps(farY, originY[ray]), inverseY);
      const __m256 n2 = _mm256_mul_ps(_mm256_sub_ps(nearZ, originZ[ray]), inverseZ);
      const __m256 f2 = _mm256_mul_ps(_mm256_sub_ps(farZ, originZ[ray]), inverseZ);
      const __m256 nearest =
          _mm256_max_ps(_mm256_max_ps(n0, n1), _mm256_max_ps(n2, _mm256_setzero_ps()));
      const __m256 farthest = _mm256_min_ps(_mm256_min_ps(f0, f1), f2);
      entered |=
          static_cast<uint64_t>(_mm256_movemask_ps(_mm256_cmp_ps(nearest, farthest, _CMP_LE_OQ)))
          << (8 * ray);
    }
    if (entered == 0) continue;
    const int innerMask = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(node.count)), _mm256_setzero_si256())));
    uint64_t folded = entered | entered >> 32;
    folded |= folded >> 16;
    const int any = static_cast<int>((folded | folded >> 8) & 0xff);
    // The rays that entered child k, as bits: bit k of each ray's byte, gathered.
    auto raysInto = [entered](int k) {
      const uint64_t column = (entered >> k) & 0x0101010101010101u;
      return static_cast<int>((column * 0x0102040810204080u) >> 56);
    };
    for (int inner = any & innerMask; inner != 0; inner &= inner - 1) {
      const int k = __builtin_ctz(static_cast<unsigned>(inner));
      const int32_t child = node.first[k];
      const char* fetched = reinterpret_cast<const char*>(&nodes[child]);
      for (size_t line = 0; line < sizeof(ShadowIndex::Node); line += 64) {
        __builtin_prefetch(fetched + line);
      }
      stack[depth++] = {child, raysInto(k)};
    }
    for (int leaves = any & ~innerMask; leaves != 0; leaves &= leaves - 1) {
      const int k = __builtin_ctz(static_cast<unsigned>(leaves));
      const char* fetched = reinterpret_cast<const char*>(members + node.first[k]);
      __builtin_prefetch(fetched);
      __builtin_prefetch(fetched + sizeof(ShadowIndex::Member) * node.count[k] - 1);
      __builtin_prefetch(order + node.first[k]);
      line[lineEnd++ & (kLine - 1)] = {node.first[k], node.count[k], raysInto(k)};
      if (lineEnd - lineStart > kLeadLeaves) {
        TestLeaf(line[lineStart++ & (kLine - 1)]);
        if (open == 0) return blocked;
      }
    }
  }
  while (lineStart < lineEnd && open != 0) TestLeaf(line[lineStart++ & (kLine - 1)]);
  return blocked;
}
#endif

}  // namespace

bool ShadowIndexedRaysWalkTogether() {
#if defined(SFERION_HAS_AVX2_TARGET)
  return true;
#else
  return false;
#endif
}

int ShadowBlockedIndexedTogether(const ShadowScene& scene, const ShadowIndex& index, int count,
                                 const int32_t* spheres, const float* dx, const float* dy,
                                 const float* nz, const float light[3], int32_t* blockers) {
#if defined(SFERION_HAS_AVX2_TARGET)
  const bool off = light[0] == 0 && light[1] == 0 && light[2] == 0;
  if (scene.eightBoxesAtOnce && RaysTurnMembers(scene, index) && !off && !index.nodes.empty() &&
      count > 1) {
    ShadowRay rays[kShadowRaysTogether];
    for (int r = 0; r < count; ++r) {
      rays[r] = ShadowRayFrom(scene, scene.spheres[spheres[r]], dx[r], dy[r], nz[r], light);
    }
    return SearchIndexTogether(scene, index, count, spheres, rays, blockers);
  }
#endif
  int blocked = 0;
  for (int r = 0; r < count; ++r) {
    if (ShadowBlockedIndexed(scene, index, spheres[r], dx[r], dy[r], nz[r], light,
                             blockers ? &blockers[r] : nullptr)) {
      blocked |= 1 << r;
    }
  }
  return blocked;
}

bool ShadowBlockedIndexed(const ShadowScene& scene, const ShadowIndex& index, int32_t sphere,
                          float dx, float dy, float nz, const float light[3], int32_t* blocker) {
  // A switched-off light (all zero) is blocked by nothing: every sphere fails the sign test.
  if (light[0] == 0 && light[1] == 0 && light[2] == 0) return false;
  if (index.nodes.empty()) return false;
  const ShadowRay ray = ShadowRayFrom(scene, scene.spheres[sphere], dx, dy, nz, light);
#if defined(SFERION_HAS_AVX2_TARGET)
  if (scene.eightBoxesAtOnce) {
    return RaysTurnMembers(scene, index) ? SearchIndexAvx2<true>(scene, index, sphere, ray, blocker)
                                         : SearchIndexAvx2<false>(scene, index, sphere, ray, blocker);
  }
#endif
  return RaysTurnMembers(scene, index)
             ? SearchIndex<true, false>(scene, index, sphere, ray, blocker)
             : SearchIndex<false, false>(scene, index, sphere, ray, blocker);
}
