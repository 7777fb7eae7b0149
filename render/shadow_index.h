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
// Spheres are first ordered along a Morton curve of their centres. Long runs of that order
// split where their keys turn over a bit (halves of a Morton cell); runs of up to a few
// hundred thousand spheres are copied out and split by binned surface area along the widest
// axis of their centres, on the threads, one run each. A node splits its widest part until it
// has four children, then takes up the children of those children that fit beside the others:
// up to kShadowNodeWidth children, whose boxes a ray tests together. Runs of up to
// kShadowLeafSize spheres are leaves. The nodes over the runs come first, then each run's
// subtree depth first: every child lies after its parent.
//
// A leaf's members are read from their view records, which lie anywhere in the list, or, once
// the caller has placed them, from copies of their packing centres and radii kept next to each
// other in leaf order, which serve every turn of the packing: a ray turns them as the rotation
// turns the view records, to the bit, which keeps the per-sphere test that of the plain search.

#include <cstdint>
#include <vector>

#include "base/unfilled_vector.h"
#include "packing/view_sphere.h"

// A leaf fills the four lanes of one or two packet tests.
inline constexpr int32_t kShadowLeafSize = 8;
// Children a node of the hierarchy holds, whose boxes a ray tests together.
inline constexpr int kShadowNodeWidth = 8;
inline constexpr int32_t kShadowLanePadding = 3;
// Levels of splits at most: 30 key bits and 13 halvings above the runs, 32 surface-area splits
// and 18 halvings within them. A walk's stack holds at most kShadowNodeWidth - 1 nodes a level.
inline constexpr int32_t kShadowIndexMaxDepth = 96;

// kWidth children. box[0] holds their lower corners, box[1] the upper ones, per axis and child,
// in packing coordinates; a box holding a sphere with a non-finite part is infinite, and an
// unused child's box is empty (lower +inf, upper -inf), which no ray enters.
template <int kWidth>
struct BoxNode {
  static constexpr int kLanes = kWidth;
  float box[2][3][kWidth];
  int32_t first[kWidth];  // leaf: first position in `order`; inner: node index
  int32_t count[kWidth];  // leaf: spheres (1 or more); inner: 0; unused: -1
};

struct ShadowIndex {
  using Node = BoxNode<kShadowNodeWidth>;
  // A sphere's centre in packing coordinates and its radius, as the list holds them.
  struct Member {
    float x, y, z, radius;
  };
  // nodes[0] is the root. The build's threads write their parts of it side by side.
  UnfilledVector<Node> nodes;
  // Sphere numbers, leaf after leaf, and kShadowLanePadding entries of -1 after them, so that a
  // leaf's four lanes can always be read at once.
  UnfilledVector<int32_t> order;
  UnfilledVector<Member> members;  // members[i]: sphere order[i]; as long as `order` once placed
  bool membersPlaced = false;      // else rays read the view records
  int32_t depth = 0;               // levels, the root's included
  // The version of the sphere list it was built from (SphereList::version); built is false
  // until then.
  bool built = false;
  uint64_t version = 0;
  int32_t buildCount = 0;  // builds so far, for whoever watches how often that happens
};

// Rebuilds `index` over spheres 0 .. count - 1: packing centres centres[3i .. 3i + 2], radius
// from spheres[i]. Runs on up to threadCount threads between stages; allocation failure is
// fatal. Leaves the members unplaced, and `built` and `version` to the caller.
void BuildShadowIndex(ShadowIndex& index, const float* centres, const ViewSphere* spheres,
                      int32_t count, int32_t threadCount);

// Copies the spheres' packing centres and radii into `members`, in leaf order, on up to
// threadCount threads, and sets membersPlaced. The list must be the one the index was built
// from; the copies serve it until it changes.
void PlaceShadowMembers(ShadowIndex& index, const float* centres, const ViewSphere* spheres,
                        int32_t threadCount);

// Bytes the hierarchy holds (the capacity of its arrays).
int64_t ShadowIndexBytes(const ShadowIndex& index);
