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

constexpr int kBins = 12;
// Past this many surface-area splits a range is halved instead, which bounds the depth.
constexpr int32_t kMaxAreaLevels = kShadowIndexMaxDepth - 32;

// A run of `order` becoming one child of a node.
struct Range {
  int32_t begin, end;
  Bounds bounds;
  int32_t level;  // splits above it
};

// Splits runs of `order` by binned surface area along the widest axis of their centres, as
// long as that makes two parts; otherwise (equal centres, or too deep) in the middle.
class Builder {
 public:
  Builder(ShadowIndex& index, const float* centres, const ViewSphere* spheres)
      : index_(index), centres_(centres), spheres_(spheres) {}

  Bounds BoundsOf(int32_t begin, int32_t end) const {
    Bounds b;
    for (int32_t i = begin; i < end; ++i) b.Grow(Item(index_.order[i]));
    return b;
  }

  // The node over `range` and its subtree, appended to the nodes; returns its depth.
  int32_t Build(const Range& range) {
    Range parts[4] = {range};
    int used = 1;
    while (used < 4) {
      int widest = -1;
      for (int k = 0; k < used; ++k) {
        if (parts[k].end - parts[k].begin <= kShadowLeafSize) continue;
        if (widest < 0 ||
            parts[k].bounds.balls.HalfArea() > parts[widest].bounds.balls.HalfArea()) {
          widest = k;
        }
      }
      if (widest < 0) break;
      const Range whole = parts[widest];
      Range& left = parts[widest];
      Range& right = parts[used++];
      Split(whole, left, right);
    }
    const auto at = static_cast<int32_t>(index_.nodes.size());
    index_.nodes.push_back(EmptyNode());
    int32_t depth = 1;
    for (int k = 0; k < used; ++k) {
      const Range& part = parts[k];
      if (part.end - part.begin <= kShadowLeafSize) {
        index_.nodes[at].first[k] = part.begin;
        index_.nodes[at].count[k] = part.end - part.begin;
        LeafBound(centres_, spheres_, index_.order.data() + part.begin, part.end - part.begin,
                  index_.nodes[at], k);
        continue;
      }
      const auto child = static_cast<int32_t>(index_.nodes.size());
      depth = std::max(depth, 1 + Build(part));
      Node& node = index_.nodes[at];
      const Node& below = index_.nodes[child];
      node.first[k] = child;
      node.count[k] = 0;
      for (int a = 0; a < 3; ++a) {
        node.box[0][a][k] = std::min(
            {below.box[0][a][0], below.box[0][a][1], below.box[0][a][2], below.box[0][a][3]});
        node.box[1][a][k] = std::max(
            {below.box[1][a][0], below.box[1][a][1], below.box[1][a][2], below.box[1][a][3]});
      }
    }
    return depth;
  }

 private:
  Bounds Item(int32_t sphere) const {
    Bounds b;
    const float* c = &centres_[3 * int64_t{sphere}];
    const float r = std::fabs(spheres_[sphere].radius);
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

  // Splits `whole` into `left` and `right`, both non-empty.
  void Split(const Range& whole, Range& left, Range& right) {
    int32_t* order = index_.order.data();
    const int32_t begin = whole.begin, end = whole.end;
    const Box& c = whole.bounds.centres;
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
      if (c.hi[a] - c.lo[a] > c.hi[axis] - c.lo[axis]) axis = a;
    }
    const float low = c.lo[axis], extent = c.hi[axis] - low;
    int32_t middle = begin + (end - begin) / 2;
    if (extent > 0 && whole.level < kMaxAreaLevels) {
      const float scale = kBins / extent;
      // NaN and the infinities land in an end bin.
      auto binOf = [&](int32_t sphere) {
        const float q = (centres_[3 * int64_t{sphere} + axis] - low) * scale;
        return q >= 0 ? std::min(kBins - 1, static_cast<int>(std::min(q, float{kBins}))) : 0;
      };
      Bounds bins[kBins];
      int32_t binCount[kBins] = {};
      for (int32_t i = begin; i < end; ++i) {
        const int b = binOf(order[i]);
        bins[b].Grow(Item(order[i]));
        ++binCount[b];
      }
      float rightCost[kBins] = {};
      Box rightBox;
      int32_t rightCount = 0;
      for (int k = kBins - 1; k > 0; --k) {
        rightBox.Grow(bins[k].balls);
        rightCount += binCount[k];
        rightCost[k] = rightBox.HalfArea() * static_cast<float>(rightCount);
      }
      Box leftBox;
      int32_t leftCount = 0;
      float best = INFINITY;
      int bestBin = -1;
      for (int k = 0; k < kBins - 1; ++k) {
        leftBox.Grow(bins[k].balls);
        leftCount += binCount[k];
        if (leftCount == 0 || leftCount == end - begin) continue;
        const float cost = leftBox.HalfArea() * static_cast<float>(leftCount) + rightCost[k + 1];
        if (bestBin < 0 || cost < best) {
          best = cost;
          bestBin = k;
        }
      }
      if (bestBin >= 0) {
        left.bounds = right.bounds = Bounds{};
        for (int k = 0; k < kBins; ++k) (k <= bestBin ? left.bounds : right.bounds).Grow(bins[k]);
        middle = static_cast<int32_t>(
            std::stable_partition(order + begin, order + end,
                                  [&](int32_t sphere) { return binOf(sphere) <= bestBin; }) -
            order);
        left = {begin, middle, left.bounds, whole.level + 1};
        right = {middle, end, right.bounds, whole.level + 1};
        return;
      }
    }
    left = {begin, middle, BoundsOf(begin, middle), whole.level + 1};
    right = {middle, end, BoundsOf(middle, end), whole.level + 1};
  }

  ShadowIndex& index_;
  const float* centres_;
  const ViewSphere* spheres_;
};

void BuildInto(ShadowIndex& index, const float* centres, const ViewSphere* spheres, int32_t count,
               int32_t threadCount) {
  index.nodes.clear();
  index.order.clear();
  if (count <= 0) return;
  const int32_t threads = std::clamp(threadCount, 1, 16);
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
  }
  index.nodes.reserve(static_cast<size_t>(count) / 8 + 1);
  Builder builder(index, centres, spheres);
  index.depth = builder.Build({0, count, builder.BoundsOf(0, count), 0});
  // Nodes with fewer than four children can outgrow the guess; the doubling is given back.
  if (index.nodes.capacity() > index.nodes.size() + index.nodes.size() / 8) {
    index.nodes.shrink_to_fit();
  }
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
