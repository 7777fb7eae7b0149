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

#include "render/view_sphere.h"

// Deeper subtrees of the binary tree become leaves, which bounds the traversal stack.
inline constexpr int32_t kShadowIndexMaxDepth = 96;

struct ShadowIndex {
  struct Node {
    // The four children's boxes (x, y, depth), structure of arrays. An unused child has an
    // empty box (lo = +inf, hi = -inf), which no ray enters.
    float lo[3][4], hi[3][4];
    int32_t first[4];  // leaf: first entry; inner: node index
    int32_t count[4];  // leaf: entries (1 or more); inner: 0; unused: -1
  };
  std::vector<Node> nodes;          // nodes[0] is the root
  std::vector<ViewSphere> entries;  // the spheres in leaf order
  std::vector<int32_t> sphereOf;    // sphere number of each entry
};

// Rebuilds `index` over spheres 0 .. count - 1 as rotated for the current frame.
void BuildShadowIndex(ShadowIndex& index, const ViewSphere* spheres, int32_t count);
