#include "render/shadow_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/huge_pages.h"
#include "base/out_of_memory.h"
#include "base/parallel.h"
#include "render/shadow_bins.h"

namespace {

using namespace shadow_build;

constexpr int kRadixBits = 11;
constexpr int32_t kRadixBuckets = 1 << kRadixBits;

struct CentreBounds {
  float lo[3] = {INFINITY, INFINITY, INFINITY};
  float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
};

int32_t Begin(int32_t part, int32_t parts, int32_t count) {
  return static_cast<int32_t>(int64_t{part} * count / parts);
}

// Sort keys: the Morton code of the centre above, the sphere number below.
void MakeKeys(const float* centres, int32_t count, int32_t threads, uint64_t* keys) {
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
        code |= kMortonSpread[cell] << a;
      }
      keys[i] = uint64_t{code} << 32 | static_cast<uint32_t>(i);
    }
  });
}

// Stable least-significant-digit radix sort of the upper 32 bits, each pass spread over the
// threads: every thread counts its own part, then scatters it after the parts before it.
void SortKeys(std::unique_ptr<uint64_t[]>& keys, int32_t count, int32_t threads) {
  std::unique_ptr<uint64_t[]> other = NewArrayOnHugePages<uint64_t>(count);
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
    PlaceCountsByThread(offsets.data(), kRadixBuckets, threads);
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

}  // namespace

namespace {

// A node of no children.
Node EmptyNode() {
  Node node;
  for (int k = 0; k < kShadowNodeWidth; ++k) {
    for (int a = 0; a < 3; ++a) {
      node.box[0][a][k] = INFINITY;
      node.box[1][a][k] = -INFINITY;
    }
    node.first[k] = 0;
    node.count[k] = -1;
  }
  return node;
}

// Child slot `k` of `node` bounds all the boxes of `child`.
void BoundChild(Node& node, int k, const Node& child) {
  for (int a = 0; a < 3; ++a) {
    node.box[0][a][k] = *std::min_element(child.box[0][a], child.box[0][a] + kShadowNodeWidth);
    node.box[1][a][k] = *std::max_element(child.box[1][a], child.box[1][a] + kShadowNodeWidth);
  }
}

// Levels of the hierarchy, the root's included, as the nodes stand once children have been
// taken up: every child lies after its parent, so one pass from the end meets it first.
int32_t CountLevels(const UnfilledVector<Node>& nodes) {
  std::vector<int32_t> levels(nodes.size(), 1);
  for (size_t i = nodes.size(); i-- > 0;) {
    for (int k = 0; k < kShadowNodeWidth; ++k) {
      if (nodes[i].count[k] == 0) {
        levels[i] = std::max(levels[i], 1 + levels[static_cast<size_t>(nodes[i].first[k])]);
      }
    }
  }
  return nodes.empty() ? 0 : levels[0];
}

// Parts a split makes: nodes of four children, many of which then take up the children of one
// of theirs (PullUpChildren).
constexpr int kSplitWidth = 4;

// Children used in a node's slots.
int UsedSlots(const Node& node) {
  int used = 0;
  for (int k = 0; k < kShadowNodeWidth; ++k) used += node.count[k] >= 0 ? 1 : 0;
  return used;
}

// Moves the children of a node's children into its free slots wherever they fit, nearest the
// root first, and drops the nodes so emptied; the others keep their order, so every child still
// lies after its parent. Splits make four parts; a node that takes up the children of one of
// them holds seven, and a ray opens fewer nodes on its way down. Node 0 is the root.
void PullUpChildren(std::vector<Node>& nodes) {
  const auto count = static_cast<int32_t>(nodes.size());
  std::vector<int32_t> newIndex(static_cast<size_t>(count), 0);  // -1: emptied
  for (int32_t p = 0; p < count; ++p) {
    if (newIndex[p] < 0) continue;
    Node& node = nodes[p];
    for (bool pulled = true; pulled;) {
      pulled = false;
      const int used = UsedSlots(node);
      for (int k = 0; k < kShadowNodeWidth && !pulled; ++k) {
        if (node.count[k] != 0) continue;
        const int32_t c = node.first[k];
        const Node child = nodes[c];
        if (used - 1 + UsedSlots(child) > kShadowNodeWidth) continue;
        // The child's first child takes its slot, the others free ones.
        int to = k, free = 0;
        for (int j = 0; j < kShadowNodeWidth; ++j) {
          if (child.count[j] < 0) continue;
          if (to < 0) {
            while (node.count[free] >= 0) ++free;
            to = free;
          }
          for (int side = 0; side < 2; ++side) {
            for (int a = 0; a < 3; ++a) node.box[side][a][to] = child.box[side][a][j];
          }
          node.first[to] = child.first[j];
          node.count[to] = child.count[j];
          to = -1;
        }
        newIndex[c] = -1;
        pulled = true;
      }
    }
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (newIndex[i] >= 0) newIndex[i] = kept++;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (newIndex[i] < 0) continue;
    Node node = nodes[i];
    for (int k = 0; k < kShadowNodeWidth; ++k) {
      if (node.count[k] == 0) node.first[k] = newIndex[node.first[k]];
    }
    nodes[newIndex[i]] = node;
  }
  nodes.resize(static_cast<size_t>(kept));
}

// Past this many surface-area splits a range is halved instead, which bounds the depth.
constexpr int32_t kMaxAreaLevels = 32;
// Runs this short are halved: the Morton order already keeps them compact, and bins over a few
// spheres would cost more than they gain.
constexpr int32_t kMinAreaRun = 8;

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
  // Room a build needs besides its members, kept by its thread from one run to the next.
  struct Scratch {
    std::vector<uint8_t> bins;  // the bin of each member of the range being split
    std::vector<Member> spare;  // the members that go right while a range is partitioned
    void Fit(int32_t length) {
      if (bins.size() < static_cast<size_t>(length)) bins.resize(length);
      if (spare.size() < static_cast<size_t>(length)) spare.resize(length);
    }
  };

  // Builds over `members`, which stand at positions base, base + 1, ... of the order.
  Builder(std::vector<Node>& nodes, Member* members, int32_t base, Scratch& scratch)
      : nodes_(nodes), members_(members), base_(base), scratch_(scratch) {}

  Bounds BoundsOf(int32_t begin, int32_t end) const {
    Bounds b;
    for (int32_t i = begin; i < end; ++i) b.Grow(ItemBounds(members_[i]));
    return b;
  }

  // Appends the node over `range` and its subtree to the nodes.
  void Build(const Range& range) {
    Range parts[kSplitWidth] = {range};
    int used = 1;
    while (used < kSplitWidth) {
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
    const auto at = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(EmptyNode());
    for (int k = 0; k < used; ++k) {
      const Range& part = parts[k];
      if (part.end - part.begin <= kShadowLeafSize) {
        nodes_[at].first[k] = base_ + part.begin;
        nodes_[at].count[k] = part.end - part.begin;
        BallsBound(members_ + part.begin, part.end - part.begin, nodes_[at], k);
        continue;
      }
      const auto child = static_cast<int32_t>(nodes_.size());
      Build(part);
      nodes_[at].first[k] = child;
      nodes_[at].count[k] = 0;
      BoundChild(nodes_[at], k, nodes_[child]);
    }
  }

 private:
  // Splits `whole` into `left` and `right`, both non-empty.
  void Split(const Range& whole, Range& left, Range& right) {
    Member* order = members_;
    const int32_t begin = whole.begin, end = whole.end;
    const Box& c = whole.bounds.centres;
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
      if (c.hi[a] - c.lo[a] > c.hi[axis] - c.lo[axis]) axis = a;
    }
    const float low = c.lo[axis], extent = c.hi[axis] - low;
    int32_t middle = begin + (end - begin) / 2;
    if (extent > 0 && whole.level < kMaxAreaLevels && end - begin > kMinAreaRun) {
      const float scale = kBins / extent;
      // NaN and the infinities land in an end bin.
      auto binOf = [&](const Member& member) {
        const float q = (member.centre[axis] - low) * scale;
        return q >= 0 ? std::min(kBins - 1, static_cast<int>(std::min(q, float{kBins}))) : 0;
      };
      BinBounds bins[kBins];
      int32_t binCount[kBins] = {};
      uint8_t* const binAt = scratch_.bins.data();
      GrowBins(order + begin, end - begin, binOf, binAt, bins, binCount);
      float rightCost[kBins] = {};
      LaneBox rightBox;
      int32_t rightCount = 0;
      for (int k = kBins - 1; k > 0; --k) {
        Grow(rightBox, bins[k].balls);
        rightCount += binCount[k];
        rightCost[k] = HalfArea(rightBox) * static_cast<float>(rightCount);
      }
      LaneBox leftBox;
      int32_t leftCount = 0;
      float best = INFINITY;
      int bestBin = -1;
      for (int k = 0; k < kBins - 1; ++k) {
        Grow(leftBox, bins[k].balls);
        leftCount += binCount[k];
        if (leftCount == 0 || leftCount == end - begin) continue;
        const float cost = HalfArea(leftBox) * static_cast<float>(leftCount) + rightCost[k + 1];
        if (bestBin < 0 || cost < best) {
          best = cost;
          bestBin = k;
        }
      }
      if (bestBin >= 0) {
        BinBounds leftBins, rightBins;
        for (int k = 0; k < kBins; ++k) Grow(k <= bestBin ? leftBins : rightBins, bins[k]);
        middle = begin + Partition(order + begin, binAt, end - begin, bestBin);
        left = {begin, middle, ToBounds(leftBins), whole.level + 1};
        right = {middle, end, ToBounds(rightBins), whole.level + 1};
        return;
      }
    }
    // Short halves are only halved again: they need no bounds.
    auto boundsOf = [&](int32_t from, int32_t to) {
      return to - from > kMinAreaRun ? BoundsOf(from, to) : Bounds{};
    };
    left = {begin, middle, boundsOf(begin, middle), whole.level + 1};
    right = {middle, end, boundsOf(middle, end), whole.level + 1};
  }

  // Moves the members whose bin is at most `last` to the front, both sides in their order;
  // returns how many went there.
  int32_t Partition(Member* members, const uint8_t* binAt, int32_t count, int last) {
    Member* spare = scratch_.spare.data();
    int32_t kept = 0, moved = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (binAt[i] <= last) {
        members[kept++] = members[i];
      } else {
        spare[moved++] = members[i];
      }
    }
    std::memcpy(members + kept, spare, sizeof(Member) * static_cast<size_t>(moved));
    return kept;
  }

  std::vector<Node>& nodes_;
  Member* members_;
  int32_t base_;
  Scratch& scratch_;
};

// Runs longer than this split at Morton cell halves; shorter ones become subtrees built by
// surface area on the threads, each from a copy of its spheres, so that the passes over a run
// read contiguous memory.
constexpr int32_t kAreaRun = 1 << 18;

// A subtree left to a thread: the run it covers and the slot that will hold it.
struct AreaTask {
  int32_t begin, end;
  int32_t node;
  int k;
};

// The nodes above the surface-area subtrees. A run splits where the highest bit in which its
// first and last keys differ turns over, or in the middle when those keys are equal; a node
// splits its longest run until it has kShadowNodeWidth.
struct MortonTop {
  UnfilledVector<Node>& nodes;
  const uint32_t* codes;  // the Morton code at each position of the order
  std::vector<AreaTask>& tasks;

  int32_t Split(int32_t begin, int32_t end) const {
    const uint32_t low = codes[begin], high = codes[end - 1];
    if (low == high) return begin + (end - begin) / 2;
    const int bit = 31 - __builtin_clz(low ^ high);
    const uint32_t above = (low >> bit) + 1;
    return static_cast<int32_t>(
        std::partition_point(codes + begin + 1, codes + end - 1,
                             [&](uint32_t code) { return (code >> bit) < above; }) -
        codes);
  }

  // Appends the node over [begin, end), longer than kAreaRun, and the nodes below it down to
  // the runs, which become tasks.
  void Build(int32_t begin, int32_t end) {
    int32_t bounds[kShadowNodeWidth + 1] = {begin, end};
    int used = 1;
    while (used < kShadowNodeWidth) {
      int longest = 0;
      for (int k = 1; k < used; ++k) {
        if (bounds[k + 1] - bounds[k] > bounds[longest + 1] - bounds[longest]) longest = k;
      }
      if (bounds[longest + 1] - bounds[longest] <= kAreaRun) break;
      for (int k = used; k > longest; --k) bounds[k + 1] = bounds[k];
      bounds[longest + 1] = Split(bounds[longest], bounds[longest + 2]);
      ++used;
    }
    const auto at = static_cast<int32_t>(nodes.size());
    nodes.push_back(EmptyNode());
    for (int k = 0; k < used; ++k) {
      const int32_t from = bounds[k], to = bounds[k + 1];
      nodes[at].count[k] = 0;
      if (to - from <= kAreaRun) {
        tasks.push_back({from, to, at, k});
        continue;
      }
      const auto child = static_cast<int32_t>(nodes.size());
      nodes[at].first[k] = child;
      Build(from, to);
    }
  }
};

void BuildInto(ShadowIndex& index, const float* centres, const ViewSphere* spheres, int32_t count,
               int32_t threadCount) {
  index.nodes.clear();
  index.order.clear();
  index.depth = 0;
  if (count <= 0) return;
  const int32_t threads = std::clamp(threadCount, 1, 16);
  std::unique_ptr<uint32_t[]> codes = NewArrayOnHugePages<uint32_t>(count);
  {
    std::unique_ptr<uint64_t[]> keys = NewArrayOnHugePages<uint64_t>(count);
    MakeKeys(centres, count, threads, keys.get());
    SortKeys(keys, count, threads);
    if (index.order.capacity() < static_cast<size_t>(count) + kShadowLanePadding) {
      UnfilledVector<int32_t>().swap(index.order);
      ReserveOnHugePages(index.order, static_cast<size_t>(count) + kShadowLanePadding);
    }
    index.order.resize(static_cast<size_t>(count) + kShadowLanePadding);
    RunParallel(threads, [&](int32_t t) {
      for (int32_t i = Begin(t, threads, count); i < Begin(t + 1, threads, count); ++i) {
        index.order[i] = static_cast<int32_t>(static_cast<uint32_t>(keys[i]));
        codes[i] = static_cast<uint32_t>(keys[i] >> 32);
      }
    });
    std::fill(index.order.begin() + count, index.order.end(), -1);
  }
  std::vector<AreaTask> tasks;
  if (count > kAreaRun) {
    MortonTop{index.nodes, codes.get(), tasks}.Build(0, count);
  } else {
    tasks.push_back({0, count, -1, 0});
  }
  codes.reset();
  const auto topCount = static_cast<int32_t>(index.nodes.size());

  // The subtrees, each into nodes of its own, taken one at a time by whichever thread is free.
  const auto taskCount = static_cast<int32_t>(tasks.size());
  std::vector<std::vector<Node>> subtrees(taskCount);
  std::atomic<int32_t> nextTask{0};
  RunParallel(threads, [&](int32_t) {
    std::vector<Member> members;
    Builder::Scratch scratch;
    // Each subtree grows here, in memory the thread keeps from one run to the next, and waits
    // to be joined in a copy of its own size.
    std::vector<Node> growing;
    for (int32_t i = nextTask++; i < taskCount; i = nextTask++) {
      const AreaTask& task = tasks[i];
      const int32_t length = task.end - task.begin;
      members.resize(length);
      scratch.Fit(length);
      const int32_t* numbers = &index.order[task.begin];
      for (int32_t m = 0; m < length; ++m) {
        // The spheres of a run lie anywhere in the list: asking ahead overlaps their misses.
        constexpr int32_t kAhead = 16;
        if (m + kAhead < length) {
          __builtin_prefetch(&centres[3 * int64_t{numbers[m + kAhead]}]);
          __builtin_prefetch(&spheres[numbers[m + kAhead]].radius);
        }
        const int32_t sphere = numbers[m];
        const float* c = &centres[3 * int64_t{sphere}];
        members[m] = {{c[0], c[1], c[2]}, spheres[sphere].radius, sphere};
      }
      growing.clear();
      Builder builder(growing, members.data(), task.begin, scratch);
      builder.Build({0, length, builder.BoundsOf(0, length), 0});
      PullUpChildren(growing);
      subtrees[i].assign(growing.begin(), growing.end());
      for (int32_t m = 0; m < length; ++m) index.order[task.begin + m] = members[m].sphere;
    }
  });

  // Placed in task order after the top, whatever thread built them, with their links moved
  // along: the threads copy them side by side, each subtree into its own stretch.
  std::vector<int32_t> placed(static_cast<size_t>(taskCount) + 1, topCount);
  for (int32_t i = 0; i < taskCount; ++i) {
    placed[i + 1] = placed[i] + static_cast<int32_t>(subtrees[i].size());
  }
  const auto total = static_cast<size_t>(placed[taskCount]);
  if (index.nodes.capacity() != total) {
    UnfilledVector<Node> exact;
    ReserveOnHugePages(exact, total);
    exact.assign(index.nodes.begin(), index.nodes.end());
    index.nodes.swap(exact);
  }
  index.nodes.resize(total);
  std::atomic<int32_t> nextCopy{0};
  RunParallel(threads, [&](int32_t) {
    for (int32_t i = nextCopy++; i < taskCount; i = nextCopy++) {
      const int32_t offset = placed[i];
      Node* to = index.nodes.data() + offset;
      for (const Node& from : subtrees[i]) {
        Node node = from;
        for (int k = 0; k < kShadowNodeWidth; ++k) {
          if (node.count[k] == 0) node.first[k] += offset;
        }
        *to++ = node;
      }
      std::vector<Node>().swap(subtrees[i]);
    }
  });
  for (int32_t i = 0; i < taskCount; ++i) {
    if (tasks[i].node >= 0) index.nodes[tasks[i].node].first[tasks[i].k] = placed[i];
  }
  // The top nodes' boxes: every child lies after its parent, so one pass from the end of the
  // top meets them first.
  for (int32_t i = topCount - 1; i >= 0; --i) {
    Node& node = index.nodes[i];
    for (int k = 0; k < kShadowNodeWidth; ++k) {
      if (node.count[k] == 0) BoundChild(node, k, index.nodes[node.first[k]]);
    }
  }
  index.depth = CountLevels(index.nodes);
}

}  // namespace

void BuildShadowIndex(ShadowIndex& index, const float* centres, const ViewSphere* spheres,
                      int32_t count, int32_t threadCount) {
  // Stale copies give their memory to the build.
  UnfilledVector<ShadowIndex::Member>().swap(index.members);
  index.membersPlaced = false;
  FatalOnAllocationFailure([&] { BuildInto(index, centres, spheres, count, threadCount); });
  ++index.buildCount;
}

void PlaceShadowMembers(ShadowIndex& index, const float* centres, const ViewSphere* spheres,
                        int32_t threadCount) {
  const auto count = static_cast<int32_t>(index.order.size());
  const int32_t threads = std::clamp(threadCount, 1, 16);
  FatalOnAllocationFailure([&] {
    if (index.members.capacity() < index.order.size()) {
      UnfilledVector<ShadowIndex::Member>().swap(index.members);
      ReserveOnHugePages(index.members, index.order.size());
    }
    index.members.resize(index.order.size());
    const int32_t* order = index.order.data();
    ShadowIndex::Member* members = index.members.data();
    RunParallel(threads, [&](int32_t t) {
      const int32_t end = Begin(t + 1, threads, count);
      for (int32_t i = Begin(t, threads, count); i < end; ++i) {
        // The spheres lie anywhere in the list: asking ahead overlaps their misses.
        constexpr int32_t kAhead = 16;
        if (i + kAhead < end && order[i + kAhead] >= 0) {
          __builtin_prefetch(&spheres[order[i + kAhead]]);
          __builtin_prefetch(&centres[3 * int64_t{order[i + kAhead]}]);
        }
        if (order[i] < 0) {
          members[i] = {};
          continue;
        }
        const float* c = &centres[3 * int64_t{order[i]}];
        members[i] = {c[0], c[1], c[2], spheres[order[i]].radius};
      }
    });
  });
  index.membersPlaced = true;
}

int64_t ShadowIndexBytes(const ShadowIndex& index) {
  return static_cast<int64_t>(index.nodes.capacity() * sizeof(ShadowIndex::Node) +
                              index.order.capacity() * sizeof(int32_t) +
                              index.members.capacity() * sizeof(ShadowIndex::Member));
}
