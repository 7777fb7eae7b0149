#pragma once
// The spheres of a long list in small groups of neighbours in the packing, each group with a
// box around its spheres in packing coordinates. List neighbours lie all over the packing, so
// a stretch of the list has no useful bound; a group does. Turned into a band's view, a group
// whose box lies beside the band or behind the depths drawn so far holds no sphere that can
// draw there, and is passed over whole; so are runs of neighbouring groups, under boxes around
// them.
//
// The groups follow a Morton curve over cells of at most 1/128 of [-1, 1] along each axis, the
// spheres of a cell in list order, kGroupSpheres spheres a group. They do not change when the
// packing turns: they are made once per sphere list (after a Calc, after a removal). The boxes
// are widened by the shadow hierarchy's margin, far above the rounding of the view records,
// so that the tests on them stay exact (render/raster_hierarchy.h).

#include <cstdint>
#include <vector>

#include "base/unfilled_vector.h"
#include "render/shadow_index.h"

struct SphereList;

inline constexpr int32_t kGroupSpheres = 32;
// Quads under one lane of the level above them.
inline constexpr int32_t kQuadsALane = 4;

// Four boxes, each over a group (or a run of quads), tested together.
using GroupQuad = BoxNode<4>;

// A sphere's centre and radius as the list holds them.
struct GroupMember {
  float centre[3];
  float radius;
};

struct SphereGroups {
  uint64_t listVersion = 0;  // the list they were made from; 0: none
  // Sphere numbers (1-based), group after group, and a copy of each one's centre and radius:
  // the spheres of a group are turned and projected from these, next to each other, to the
  // bit of their view records, instead of from records all over the list. These arrays are
  // written first by the threads that make them, which thus take their fresh pages together.
  UnfilledVector<int32_t> order;
  UnfilledVector<GroupMember> members;
  // Four groups a quad: lane k is a group's box, its first position in `order` and its count;
  // count -1 marks a lane without a group.
  UnfilledVector<GroupQuad> quads;
  // The level above: lane k of node s boxes the quads kQuadsALane x (4s + k) on, count of them
  // (-1 for none), so that a band passes over the many quads beside it or behind what it drew
  // a few boxes at a time.
  std::vector<GroupQuad> quadGroups;
};

// Makes the groups of `spheres` on up to `threadCount` threads, reusing the memory of `groups`.
// Short of memory it throws std::bad_alloc, and the groups are then of no list.
void BuildSphereGroups(SphereGroups& groups, const SphereList& spheres, int32_t threadCount);
