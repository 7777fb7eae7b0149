#pragma once
// A bounding volume hierarchy over the spheres in view coordinates, built once per shadowed
// frame, so that a shadow ray tests the few spheres near its path instead of all of them.
//
// A shadow ray asks whether ANY other sphere blocks it, so the order of the candidates does not
// change the answer; each candidate goes through exactly the per-sphere test of the plain
// search. Boxes are widened by a margin well above the rounding of that test, so a sphere the
// test would accept is never skipped: the answers of both searches are the same.
//
// The tree is built binary (surface-area splits) and then collapsed into nodes of four children
// whose boxes are tested together.

#include <cstdint>
#include <vector>

#include "packing/view_sphere.h"

// Deeper subtrees of the binary tree become leaves, which bounds the traversal stack.
inline constexpr int32_t kShadowIndexMaxDepth = 96;

struct ShadowIndex {
  struct Node {
    // The four children's boxes: box[0] holds the lower corners, box[1] the upper ones, per
    // axis (x, y, depth) and child. An unused child has an empty box (lower +inf, upper -inf),
    // which no ray enters.
    float box[2][3][4];
    int32_t first[4];  // leaf: first packet; inner: node index
    int32_t count[4];  // leaf: packets (1 or more); inner: 0; unused: -1
  };
  // Up to four spheres of a leaf, tested together, in view coordinates. An unused lane has
  // radius -inf, which no ray passes inside, and sphere -1.
  struct Packet {
    float x[4], y[4], depth[4], radius[4];
    int32_t sphere[4];
  };
  std::vector<Node> nodes;  // nodes[0] is the root
  std::vector<Packet> packets;
  // What the hierarchy was built from: each sphere's rotated centre and radius, by number.
  struct Placement {
    float x, y, depth, radius;
  };
  std::vector<Placement> builtFrom;
};

// Appends spheres numbers[0 .. count - 1] as packets of four, the last one filled up with unused
// lanes. Throws std::bad_alloc when the packets cannot grow.
void AppendPackets(std::vector<ShadowIndex::Packet>& packets, const ViewSphere* spheres,
                   const int32_t* numbers, int32_t count);

// Rebuilds `index` over spheres 0 .. count - 1 as rotated for the current frame. Runs on the
// calling thread between stages; allocation failure is fatal.
void BuildShadowIndex(ShadowIndex& index, const ViewSphere* spheres, int32_t count);

// Whether `index` was built from exactly these spheres, each with the same centre and radius to
// the bit, as when a frame is drawn again without turning the packing: then it needs no rebuild.
bool ShadowIndexCurrent(const ShadowIndex& index, const ViewSphere* spheres, int32_t count);
