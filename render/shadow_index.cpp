#include "render/shadow_index.h"

#include <algorithm>
#include <cmath>

#include "base/out_of_memory.h"
#include "base/parallel.h"

namespace {

constexpr int kRadixBits = 11;
constexpr int32_t kRadixBuckets = 1 << kRadixBits;

// Spheres this large or larger sort before the smaller ones, so that a leaf rarely mixes a
// large sphere with small ones, which would widen its bounding sphere for every ray near it.
int SizeClass(float radius) {
  const float r = std::fabs(radius);
  if (r >= 1.0f / 16) return 0;
  if (r >= 1.0f / 256) return 1;
  if (r >= 1.0f / 4096) return 2;
  return 3;
}

// Ten bits of a coordinate, spread to every third bit.
uint32_t Spread(uint32_t v) {
  v = (v | v << 16) & 0x030000FF;
  v = (v | v << 8) & 0x0300F00F;
  v = (v | v << 4) & 0x030C30C3;
  v = (v | v << 2) & 0x09249249;
  return v;
}

struct CentreBounds {
  float lo[3] = {INFINITY, INFINITY, INFINITY};
  float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
};

int32_t Begin(int32_t part, int32_t parts, int32_t count) {
  return static_cast<int32_t>(int64_t{part} * count / parts);
}

// Sort keys: size class and Morton code above, the sphere number below.
void MakeKeys(const float* centres, const ViewSphere* spheres, int32_t count, int32_t threads,
              std::vector<uint64_t>& keys) {
  std::vector<CentreBounds> parts(threads);
  RunParallel(threads, [&](int32_t t) {
    CentreBounds& b = parts[t];
    for (int32_t i = Begin(t, threads, count); i < Begin(t + 1, threads, count); ++i) {
      for (int a = 0; a < 3; ++a) {
        const float c = centres[3 * int64_t{i} + a];
        if (!std::isfinite(c)) continue;
        b.lo[a] = std::min(b.lo[a], c);
        b.hi[a] = std::max(b.hi[a], c);
      }
    }
  });
  float low[3], scale[3];
  for (int a = 0; a < 3; ++a) {
    float lo = INFINITY, hi = -INFINITY;
    for (const CentreBounds& b : parts) {
      lo = std::min(lo, b.lo[a]);
      hi = std::max(hi, b.hi[a]);
    }
    low[a] = lo;
    scale[a] = hi > lo ? 1023.0f / (hi - lo) : 0.0f;
  }
  RunParallel(threads, [&](int32_t t) {
    for (int32_t i = Begin(t, threads, count); i < Begin(t + 1, threads, count); ++i) {
      uint32_t code = 0;
      for (int a = 0; a < 3; ++a) {
        const float q = (centres[3 * int64_t{i} + a] - low[a]) * scale[a];
        // NaN and the infinities land at an end of the curve.
        const uint32_t cell = q >= 0 ? static_cast<uint32_t>(std::min(q, 1023.0f)) : 0;
        code |= Spread(cell) << a;
      }
      const uint32_t key = static_cast<uint32_t>(SizeClass(spheres[i].radius)) << 30 | code;
      keys[i] = uint64_t{key} << 32 | static_cast<uint32_t>(i);
    }
  });
}

// Stable least-significant-digit radix sort of the upper 32 bits, each pass spread over the
// threads: every thread counts its own part, then scatters it after the parts before it.
void SortKeys(std::vector<uint64_t>& keys, int32_t threads) {
  const auto count = static_cast<int32_t>(keys.size());
  std::vector<uint64_t> other(keys.size());
  std::vector<int64_t> offsets(static_cast<size_t>(threads) * kRadixBuckets);
  for (int shift = 32; shift < 64; shift += kRadixBits) {
    auto digit = [shift](uint64_t key) { return static_cast<int32_t>(key >> shift) & (kRadixBuckets - 1); };
    std::fill(offsets.begin(), offsets.end(), 0);
    RunParallel(threads, [&](int32_t t) {
      int64_t* histogram = &offsets[static_cast<size_t>(t) * kRadixBuckets];
      for (int32_t i = Begin(t, threads, count); i < Begin(t + 1, threads, count); ++i) {
        ++histogram[digit(keys[i])];
      }
    });
    int64_t sum = 0;
    for (int32_t b = 0; b < kRadixBuckets; ++b) {
      for (int32_t t = 0; t < threads; ++t) {
        int64_t& slot = offsets[static_cast<size_t>(t) * kRadixBuckets + b];
        const int64_t n = slot;
        slot = sum;
        sum += n;
      }
    }
    RunParallel(threads, [&](int32_t t) {
      int64_t* next = &offsets[static_cast<size_t>(t) * kRadixBuckets];
      for (int32_t i = Begin(t, threads, count); i < Begin(t + 1, threads, count); ++i) {
        other[next[digit(keys[i])]++] = keys[i];
      }
    });
    keys.swap(other);
  }
}

using Node = ShadowIndex::Node;

// Rounds up to the next float at or above `v`.
float FloatAbove(double v) {
  float f = static_cast<float>(v);
  if (f < v) f = std::nextafter(f, INFINITY);
  return f;
}

Node LeafBound(const float* centres, const ViewSphere* spheres, const int32_t* members,
               int32_t count) {
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  bool finite = true;
  for (int32_t k = 0; k < count; ++k) {
    const float* c = &centres[3 * int64_t{members[k]}];
    const double r = std::fabs(double{spheres[members[k]].radius});
    for (int a = 0; a < 3; ++a) {
      finite = finite && std::isfinite(c[a]);
      lo[a] = std::min(lo[a], c[a] - r);
      hi[a] = std::max(hi[a], c[a] + r);
    }
    finite = finite && std::isfinite(r);
  }
  // A sphere with an infinite or NaN part: the leaf is visited by every ray, and the per-sphere
  // test decides as the plain search does.
  if (!finite) return Node{0, 0, 0, INFINITY, 0, 0};
  const float middle[3] = {static_cast<float>(0.5 * (lo[0] + hi[0])),
                           static_cast<float>(0.5 * (lo[1] + hi[1])),
                           static_cast<float>(0.5 * (lo[2] + hi[2]))};
  double reach = 0;
  for (int32_t k = 0; k < count; ++k) {
    const float* c = &centres[3 * int64_t{members[k]}];
    const double d = std::hypot(c[0] - double{middle[0]}, c[1] - double{middle[1]},
                                c[2] - double{middle[2]});
    reach = std::max(reach, d + std::fabs(double{spheres[members[k]].radius}));
  }
  return Node{middle[0], middle[1], middle[2], FloatAbove(reach), 0, 0};
}

// The smallest sphere around both spheres, widened to cover the rounding of its centre.
Node Enclose(const Node& a, const Node& b) {
  if (std::isinf(a.radius) || std::isinf(b.radius)) return Node{0, 0, 0, INFINITY, 0, 0};
  const double d = std::hypot(double{b.x} - a.x, double{b.y} - a.y, double{b.z} - a.z);
  if (d + b.radius <= a.radius) return a;
  if (d + a.radius <= b.radius) return b;
  const double reach = 0.5 * (d + a.radius + b.radius);
  const double t = (reach - a.radius) / d;
  const float c[3] = {static_cast<float>(a.x + t * (double{b.x} - a.x)),
                      static_cast<float>(a.y + t * (double{b.y} - a.y)),
                      static_cast<float>(a.z + t * (double{b.z} - a.z))};
  auto cover = [&](const Node& n) {
    return std::hypot(double{n.x} - c[0], double{n.y} - c[1], double{n.z} - c[2]) + n.radius;
  };
  return Node{c[0], c[1], c[2], FloatAbove(std::max(cover(a), cover(b))), 0, 0};
}

struct TreeBuilder {
  const float* centres;
  const ViewSphere* spheres;
  ShadowIndex& index;
  int32_t sphereCount;
  int32_t leafCount;

  int32_t LeafBegin(int32_t leaf) const {
    return static_cast<int32_t>(int64_t{leaf} * sphereCount / leafCount);
  }

  // The subtree over leaves [first, last) into nodes from `at` on (2 (last - first) - 1 of
  // them); its top `splits` levels build their halves on two threads.
  void Build(int32_t at, int32_t first, int32_t last, int splits) {
    Node& node = index.nodes[at];
    if (last - first == 1) {
      const int32_t begin = LeafBegin(first), end = LeafBegin(last);
      node = LeafBound(centres, spheres, index.order.data() + begin, end - begin);
      node.first = begin;
      node.count = end - begin;
      return;
    }
    const int32_t middle = first + (last - first) / 2;
    const int32_t second = at + 1 + 2 * (middle - first) - 1;
    if (splits > 0) {
      RunParallel(2, [&](int32_t half) {
        if (half == 0) Build(at + 1, first, middle, splits - 1);
        else Build(second, middle, last, splits - 1);
      });
    } else {
      Build(at + 1, first, middle, 0);
      Build(second, middle, last, 0);
    }
    node = Enclose(index.nodes[at + 1], index.nodes[second]);
    node.first = second;
    node.count = 0;
  }
};

void BuildInto(ShadowIndex& index, const float* centres, const ViewSphere* spheres,
               int32_t count, int32_t threadCount) {
  index.nodes.clear();
  index.order.clear();
  if (count <= 0) return;
  const int32_t threads = std::clamp(threadCount, 1, 16);
  {
    std::vector<uint64_t> keys(count);
    MakeKeys(centres, spheres, count, threads, keys);
    SortKeys(keys, threads);
    index.order.resize(count);
    RunParallel(threads, [&](int32_t t) {
      for (int32_t i = Begin(t, threads, count); i < Begin(t + 1, threads, count); ++i) {
        index.order[i] = static_cast<int32_t>(static_cast<uint32_t>(keys[i]));
      }
    });
  }
  const int32_t leafCount = (count + kShadowLeafSize - 1) / kShadowLeafSize;
  index.nodes.resize(2 * static_cast<size_t>(leafCount) - 1);
  int splits = 0;
  while ((1 << splits) < threads && (2 << splits) <= leafCount) ++splits;
  TreeBuilder{centres, spheres, index, count, leafCount}.Build(0, 0, leafCount, splits);
}

}  // namespace

void BuildShadowIndex(ShadowIndex& index, const float* centres, const ViewSphere* spheres,
                      int32_t count, int32_t threadCount) {
  FatalOnAllocationFailure([&] { BuildInto(index, centres, spheres, count, threadCount); });
  ++index.buildCount;
}

int64_t ShadowIndexBytes(const ShadowIndex& index) {
  return static_cast<int64_t>(index.nodes.capacity() * sizeof(ShadowIndex::Node) +
                              index.order.capacity() * sizeof(int32_t));
}
