#include "render/shadow_index.h"

#include <algorithm>
#include <cmath>

#include "base/out_of_memory.h"
#include "base/parallel.h"

namespace {

constexpr int kRadixBits = 11;
constexpr int32_t kRadixBuckets = 1 << kRadixBits;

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

// Sort keys: the Morton code of the centre above, the sphere number below.
void MakeKeys(const float* centres, int32_t count, int32_t threads, std::vector<uint64_t>& keys) {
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
      keys[i] = uint64_t{code} << 32 | static_cast<uint32_t>(i);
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
    auto digit = [shift](uint64_t key) {
      return static_cast<int32_t>(key >> shift) & (kRadixBuckets - 1);
    };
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

// Far above the rounding of the per-sphere test and of the rotation (coordinates of a few units
// in float), far below the smallest sphere that matters for how well the tree culls.
constexpr double kMarginAbsolute = 2e-5;
constexpr double kMarginRelative = 1e-5;

// The box of the members' balls, widened by the margin and rounded outward, into child slot
// `k` of `node`.
void LeafBound(const float* centres, const ViewSphere* spheres, const int32_t* members,
               int32_t count, Node& node, int k) {
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  bool finite = true;
  for (int32_t m = 0; m < count; ++m) {
    const float* c = &centres[3 * int64_t{members[m]}];
    const double r = std::fabs(double{spheres[members[m]].radius});
    for (int a = 0; a < 3; ++a) {
      finite = finite && std::isfinite(c[a]);
      lo[a] = std::min(lo[a], c[a] - r);
      hi[a] = std::max(hi[a], c[a] + r);
    }
    finite = finite && std::isfinite(r);
  }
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

// Four unused children.
Node EmptyNode() {
  Node node;
  for (int k = 0; k < 4; ++k) {
    for (int a = 0; a < 3; ++a) {
      node.box[0][a][k] = INFINITY;
      node.box[1][a][k] = -INFINITY;
    }
    node.first[k] = 0;
    node.count[k] = -1;
  }
  return node;
}

// Lays out the tree over the leaves: a range of leaves splits where the highest bit in which
// its first and last keys differ turns over (halves of a Morton cell), or in the middle when
// those keys are equal. A node splits its range, then the widest part, until it has four
// children.
// Nodes are placed depth first; the bounds come later.
struct Topology {
  std::vector<Node>& nodes;
  const std::vector<uint32_t>& leafKeys;  // the key of each leaf's first sphere
  int32_t sphereCount;
  int32_t leafCount;

  int32_t LeafBegin(int32_t leaf) const {
    return static_cast<int32_t>(int64_t{leaf} * sphereCount / leafCount);
  }

  int32_t Split(int32_t first, int32_t last) const {
    const uint32_t low = leafKeys[first], high = leafKeys[last - 1];
    if (low == high) return first + (last - first) / 2;
    const int bit = 31 - __builtin_clz(low ^ high);
    const uint32_t above = (low >> bit) + 1;
    return static_cast<int32_t>(
        std::partition_point(leafKeys.begin() + first + 1, leafKeys.begin() + last - 1,
                             [&](uint32_t key) { return (key >> bit) < above; }) -
        leafKeys.begin());
  }

  // The node over leaves [first, last), at least two of them, and its subtree appended to
  // `nodes`. Returns its depth.
  int32_t Build(int32_t first, int32_t last) {
    // The children's ranges in order: the widest one splits until there are four or all are
    // single leaves.
    int32_t bounds[5] = {first, last};
    int32_t ranges = 1;
    while (ranges < 4) {
      int widest = 0;
      for (int k = 1; k < ranges; ++k) {
        if (bounds[k + 1] - bounds[k] > bounds[widest + 1] - bounds[widest]) widest = k;
      }
      if (bounds[widest + 1] - bounds[widest] == 1) break;
      for (int k = ranges; k > widest; --k) bounds[k + 1] = bounds[k];
      bounds[widest + 1] = Split(bounds[widest], bounds[widest + 2]);
      ++ranges;
    }
    const auto at = static_cast<int32_t>(nodes.size());
    nodes.push_back(EmptyNode());
    int32_t depth = 1;
    for (int k = 0; k < ranges; ++k) {
      const int32_t from = bounds[k], to = bounds[k + 1];
      if (to - from == 1) {
        nodes[at].first[k] = LeafBegin(from);
        nodes[at].count[k] = LeafBegin(to) - LeafBegin(from);
        continue;
      }
      const auto child = static_cast<int32_t>(nodes.size());
      depth = std::max(depth, 1 + Build(from, to));
      nodes[at].first[k] = child;
      nodes[at].count[k] = 0;
    }
    return depth;
  }
};

// Leaf bounds on the threads, then every inner child from its node's four boxes: children lie
// after their parent, so one pass from the end meets them first.
void FillBounds(ShadowIndex& index, const float* centres, const ViewSphere* spheres,
                int32_t threads) {
  std::vector<Node>& nodes = index.nodes;
  const auto count = static_cast<int32_t>(nodes.size());
  RunParallel(threads, [&](int32_t t) {
    for (int32_t i = Begin(t, threads, count); i < Begin(t + 1, threads, count); ++i) {
      Node& node = nodes[i];
      for (int k = 0; k < 4; ++k) {
        if (node.count[k] <= 0) continue;
        LeafBound(centres, spheres, index.order.data() + node.first[k], node.count[k], node, k);
      }
    }
  });
  for (int32_t i = count - 1; i >= 0; --i) {
    Node& node = nodes[i];
    for (int k = 0; k < 4; ++k) {
      if (node.count[k] != 0) continue;
      const Node& child = nodes[node.first[k]];
      for (int a = 0; a < 3; ++a) {
        node.box[0][a][k] = std::min(
            {child.box[0][a][0], child.box[0][a][1], child.box[0][a][2], child.box[0][a][3]});
        node.box[1][a][k] = std::max(
            {child.box[1][a][0], child.box[1][a][1], child.box[1][a][2], child.box[1][a][3]});
      }
    }
  }
}

void BuildInto(ShadowIndex& index, const float* centres, const ViewSphere* spheres, int32_t count,
               int32_t threadCount) {
  index.nodes.clear();
  index.order.clear();
  if (count <= 0) return;
  const int32_t threads = std::clamp(threadCount, 1, 16);
  const int32_t leafCount = (count + kShadowLeafSize - 1) / kShadowLeafSize;
  std::vector<uint32_t> leafKeys(leafCount);
  {
    std::vector<uint64_t> keys(count);
    MakeKeys(centres, count, threads, keys);
    SortKeys(keys, threads);
    index.order.resize(count);
    RunParallel(threads, [&](int32_t t) {
      for (int32_t i = Begin(t, threads, count); i < Begin(t + 1, threads, count); ++i) {
        index.order[i] = static_cast<int32_t>(static_cast<uint32_t>(keys[i]));
      }
    });
    for (int32_t leaf = 0; leaf < leafCount; ++leaf) {
      leafKeys[leaf] = static_cast<uint32_t>(keys[int64_t{leaf} * count / leafCount] >> 32);
    }
  }
  index.nodes.reserve(static_cast<size_t>(leafCount) / 3 + 1);
  if (leafCount == 1) {
    // A single leaf still gets a node above it, so that every walk starts at a node.
    index.nodes.push_back(EmptyNode());
    index.nodes[0].first[0] = 0;
    index.nodes[0].count[0] = count;
    index.depth = 1;
  } else {
    index.depth = Topology{index.nodes, leafKeys, count, leafCount}.Build(0, leafCount);
  }
  // Nodes with fewer than four children can outgrow the guess; the doubling is given back.
  if (index.nodes.capacity() > index.nodes.size() + index.nodes.size() / 8) {
    index.nodes.shrink_to_fit();
  }
  FillBounds(index, centres, spheres, threads);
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
