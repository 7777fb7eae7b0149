#pragma once
// A hierarchy of bounding boxes over the packing, in packing coordinates, so that a shadow ray
// tests the few spheres near its path instead of all of them. The boxes do not change when the
// packing turns: the hierarchy is built once per sphere list (after a Calc, after a
// removal) and each ray is turned back into packing coordinates to walk it.
//
// A shadow ray asks whether ANY other sphere blocks it, so the order of the candidates does not
// change the answer; each candidate goes through exactly the per-sphere test of the plain
// search, on its view record. The boxes are widened by a margin far above the rounding of that
// test and of the rotation, so a sphere the test would accept is never skipped: the answers of
// both searches are the same.
//
// Spheres are ordered along a Morton curve of their centres; runs of up to
// kShadowLeafSize of them form the leaves, and the tree splits a run of leaves where its keys
// turn over their highest differing bit (or in the middle where the keys are all equal). The
// nodes are stored depth first, a node's first child right after it.

#include <cstdint>
#include <vector>

#include "packing/view_sphere.h"

inline constexpr int32_t kShadowLeafSize = 3;
// Splits by key bits end after 32 levels, halvings after 30 more: a walk's stack never holds
// more than one node per level.
inline constexpr int32_t kShadowIndexMaxDepth = 64;

struct ShadowIndex {
  struct Node {
    float lo[3], hi[3];  // packing coordinates; infinite: holds a sphere with a non-finite part
    int32_t first;       // leaf: first position in `order`; inner: the second child
    int32_t count;       // leaf: spheres (1 or more); inner: 0
  };
  std::vector<Node> nodes;     // nodes[0] is the root
  std::vector<int32_t> order;  // sphere numbers, leaf after leaf
  int32_t depth = 0;           // levels, the root's included
  // Which sphere list the hierarchy was built from (see SphereStamp); built is false until then.
  bool built = false;
  uint64_t stamp = 0;
  int32_t buildCount = 0;  // builds so far, for whoever watches how often that happens
};

// Rebuilds `index` over spheres 0 .. count - 1: packing centres centres[3i .. 3i + 2], radius
// from spheres[i]. Runs on up to threadCount threads between stages; allocation failure is
// fatal. Leaves `built` and `stamp` to the caller.
void BuildShadowIndex(ShadowIndex& index, const float* centres, const ViewSphere* spheres,
                      int32_t count, int32_t threadCount);

// Bytes the hierarchy holds (the capacity of its arrays).
int64_t ShadowIndexBytes(const ShadowIndex& index);
