#include "render/shadow_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/out_of_memory.h"

namespace {

// Far above the rounding of the per-sphere test (coordinates of a few units in float), far
// below the smallest sphere that matters for the tree's quality.
constexpr float kMarginAbsolute = 1e-5f;
constexpr float kMarginRelative = 1e-5f;
constexpr int32_t kLeafSize = 8;
constexpr int kBins = 12;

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
    return dx * dy + dy * dz + dz * dx;
  }
};

struct BinaryNode {
  Box box;
  int32_t first;  // leaf: first entry; inner: index of the first of two children
  int32_t count;  // leaf: entries; inner: 0
};

struct Item {
  Box box;
  float centre[3];
  int32_t sphere;
};

Item ItemOf(const ViewSphere& s, int32_t sphere) {
  const float c[3] = {s.viewX, s.viewY, s.viewDepth};
  const float reach = std::fabs(s.radius);
  Item item;
  item.sphere = sphere;
  for (int a = 0; a < 3; ++a) {
    const float margin = kMarginAbsolute + kMarginRelative * (reach + std::fabs(c[a]));
    item.box.lo[a] = c[a] - reach - margin;
    item.box.hi[a] = c[a] + reach + margin;
    item.centre[a] = c[a];
  }
  return item;
}

// The bounds of a range of items: of their boxes and of their centres.
struct Bounds {
  Box box, centres;

  void Add(const Item& item) {
    box.Grow(item.box);
    for (int a = 0; a < 3; ++a) {
      centres.lo[a] = std::min(centres.lo[a], item.centre[a]);
      centres.hi[a] = std::max(centres.hi[a], item.centre[a]);
    }
  }
  void Add(const Bounds& other) {
    box.Grow(other.box);
    centres.Grow(other.centres);
  }
};

class Builder {
 public:
  Builder(std::vector<BinaryNode>& nodes, std::vector<int32_t>& sphereOf, std::vector<Item>& items)
      : nodes_(nodes), sphereOf_(sphereOf), items_(items) {}

  // Builds the subtree over items [begin, end), whose bounds are `bounds`, into node `node`.
  void Build(int32_t node, int32_t begin, int32_t end, const Bounds& bounds, int32_t level = 0) {
    nodes_[node].box = bounds.box;
    Bounds left, right;
    const int32_t middle = end - begin > kLeafSize && level < kShadowIndexMaxDepth
                               ? Split(begin, end, bounds.centres, left, right)
                               : begin;
    if (middle == begin) {
      MakeLeaf(node, begin, end);
      return;
    }
    const auto children = static_cast<int32_t>(nodes_.size());
    nodes_.resize(children + 2);
    nodes_[node].first = children;
    nodes_[node].count = 0;
    Build(children, begin, middle, left, level + 1);
    Build(children + 1, middle, end, right, level + 1);
  }

 private:
  void MakeLeaf(int32_t node, int32_t begin, int32_t end) {
    // Leaves larger than kLeafSize only where centres coincide or the tree is deep.
    nodes_[node].first = static_cast<int32_t>(sphereOf_.size());
    nodes_[node].count = end - begin;
    for (int32_t i = begin; i < end; ++i) sphereOf_.push_back(items_[i].sphere);
  }

  // Binned surface-area split along the widest axis of the centres; returns the first item of
  // the second half, or `begin` when no split helps, and the bounds of both halves.
  int32_t Split(int32_t begin, int32_t end, const Box& centres, Bounds& leftBounds,
                Bounds& rightBounds) {
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
      if (centres.hi[a] - centres.lo[a] > centres.hi[axis] - centres.lo[axis]) axis = a;
    }
    const float low = centres.lo[axis], extent = centres.hi[axis] - low;
    if (!(extent > 0)) return begin;
    const float scale = kBins / extent;
    auto binOf = [&](const Item& item) {
      return std::min(kBins - 1, static_cast<int>((item.centre[axis] - low) * scale));
    };
    Bounds bins[kBins];
    int32_t binCount[kBins] = {};
    for (int32_t i = begin; i < end; ++i) {
      const int b = binOf(items_[i]);
      bins[b].Add(items_[i]);
      ++binCount[b];
    }
    // Cost of splitting after bin k, from the left and right sweeps.
    float rightCost[kBins] = {};
    Box right;
    int32_t rightCount = 0;
    for (int k = kBins - 1; k > 0; --k) {
      right.Grow(bins[k].box);
      rightCount += binCount[k];
      rightCost[k] = rightCount > 0 ? right.HalfArea() * rightCount : 0;
    }
    Box left;
    int32_t leftCount = 0;
    float best = INFINITY;
    int bestBin = -1;
    for (int k = 0; k < kBins - 1; ++k) {
      left.Grow(bins[k].box);
      leftCount += binCount[k];
      if (leftCount == 0 || leftCount == end - begin) continue;
      const float cost = left.HalfArea() * leftCount + rightCost[k + 1];
      if (cost < best) {
        best = cost;
        bestBin = k;
      }
    }
    if (bestBin < 0) return begin;
    for (int k = 0; k < kBins; ++k) (k <= bestBin ? leftBounds : rightBounds).Add(bins[k]);
    const auto middle = std::partition(items_.begin() + begin, items_.begin() + end,
                                       [&](const Item& item) { return binOf(item) <= bestBin; });
    return static_cast<int32_t>(middle - items_.begin());
  }

  std::vector<BinaryNode>& nodes_;
  std::vector<int32_t>& sphereOf_;
  std::vector<Item>& items_;
};

// Turns binary node `root` into a four-wide node: its children, opened up (the widest inner
// one first) until there are four or only leaves.
int32_t Collapse(const std::vector<BinaryNode>& binary, int32_t root, const ViewSphere* spheres,
                 const std::vector<int32_t>& sphereOf, ShadowIndex& index) {
  int32_t slots[4] = {root, -1, -1, -1};
  int32_t used = 1;
  if (binary[root].count == 0) {
    slots[0] = binary[root].first;
    slots[1] = binary[root].first + 1;
    used = 2;
    while (used < 4) {
      int widest = -1;
      float widestArea = -1;
      for (int k = 0; k < used; ++k) {
        const BinaryNode& n = binary[slots[k]];
        if (n.count == 0 && n.box.HalfArea() > widestArea) {
          widest = k;
          widestArea = n.box.HalfArea();
        }
      }
      if (widest < 0) break;
      const int32_t opened = slots[widest];
      slots[widest] = binary[opened].first;
      slots[used++] = binary[opened].first + 1;
    }
  }

  const auto node = static_cast<int32_t>(index.nodes.size());
  index.nodes.emplace_back();
  for (int k = 0; k < 4; ++k) {
    ShadowIndex::Node& n = index.nodes[node];
    if (k >= used) {
      for (int a = 0; a < 3; ++a) {
        n.box[0][a][k] = INFINITY;
        n.box[1][a][k] = -INFINITY;
      }
      n.first[k] = 0;
      n.count[k] = -1;
      continue;
    }
    const BinaryNode& child = binary[slots[k]];
    for (int a = 0; a < 3; ++a) {
      n.box[0][a][k] = child.box.lo[a];
      n.box[1][a][k] = child.box.hi[a];
    }
    if (child.count > 0) {
      n.first[k] = static_cast<int32_t>(index.packets.size());
      AppendPackets(index.packets, spheres, sphereOf.data() + child.first, child.count);
      n.count[k] = (child.count + 3) / 4;
    } else {
      const int32_t inner = Collapse(binary, slots[k], spheres, sphereOf, index);
      index.nodes[node].first[k] = inner;  // the vector may have moved
      index.nodes[node].count[k] = 0;
    }
  }
  return node;
}

ShadowIndex::Placement PlacementOf(const ViewSphere& s) {
  return ShadowIndex::Placement{s.viewX, s.viewY, s.viewDepth, s.radius};
}

void BuildInto(ShadowIndex& index, const ViewSphere* spheres, int32_t count) {
  index.nodes.clear();
  index.packets.clear();
  index.builtFrom.clear();
  if (count <= 0) return;
  std::vector<Item> items(count);
  Bounds bounds;
  for (int32_t i = 0; i < count; ++i) {
    items[i] = ItemOf(spheres[i], i);
    bounds.Add(items[i]);
  }
  std::vector<BinaryNode> binary;
  binary.reserve(2 * (count / 2 + 1));
  binary.resize(1);
  std::vector<int32_t> sphereOf;
  sphereOf.reserve(count);
  Builder(binary, sphereOf, items).Build(0, 0, count, bounds);
  index.nodes.reserve(binary.size() / 2 + 1);
  index.packets.reserve(count / 2 + 1);
  Collapse(binary, 0, spheres, sphereOf, index);
  index.builtFrom.resize(count);
  for (int32_t i = 0; i < count; ++i) index.builtFrom[i] = PlacementOf(spheres[i]);
}

}  // namespace

void AppendPackets(std::vector<ShadowIndex::Packet>& packets, const ViewSphere* spheres,
                   const int32_t* numbers, int32_t count) {
  for (int32_t start = 0; start < count; start += 4) {
    ShadowIndex::Packet packet;
    for (int lane = 0; lane < 4; ++lane) {
      const bool used = start + lane < count;
      const ViewSphere* s = used ? &spheres[numbers[start + lane]] : nullptr;
      packet.x[lane] = used ? s->viewX : 0;
      packet.y[lane] = used ? s->viewY : 0;
      packet.depth[lane] = used ? s->viewDepth : 0;
      packet.radius[lane] = used ? s->radius : -INFINITY;
      packet.sphere[lane] = used ? numbers[start + lane] : -1;
    }
    packets.push_back(packet);
  }
}

bool ShadowIndexCurrent(const ShadowIndex& index, const ViewSphere* spheres, int32_t count) {
  if (count <= 0 || index.builtFrom.size() != static_cast<size_t>(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const ShadowIndex::Placement now = PlacementOf(spheres[i]);
    if (std::memcmp(&now, &index.builtFrom[i], sizeof now) != 0) return false;
  }
  return true;
}

void BuildShadowIndex(ShadowIndex& index, const ViewSphere* spheres, int32_t count) {
  FatalOnAllocationFailure([&] { BuildInto(index, spheres, count); });
}
