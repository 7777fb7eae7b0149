#pragma once
// The Edit > Remove commands. Each marks the spheres to remove by negating their lineage code,
// then compacts the list in place by moving the last spheres into the holes; the remaining
// spheres keep their colours.

#include <cstdint>

#include "packing/sphere_list.h"

void RemoveAboveZ(SphereList& spheres, float threshold);      // centre z >= threshold
void RemoveOutsideR(SphereList& spheres, float threshold);    // |centre| >= threshold; none if <= 0
void RemoveInitSpheres(SphereList& spheres);                  // radius > 0.3: the start spheres
void RemoveLargerSpheres(SphereList& spheres);                // radius > 0.1
void RemoveGroupA(SphereList& spheres);                       // lineage code 6
void RemoveGroupB(SphereList& spheres);                       // lineage code 8

// Copies every field of sphere `from` into slot `to`.
void MoveSphere(SphereList& spheres, int32_t to, int32_t from);
// Drops the marked spheres; order is not preserved.
void CompactSpheres(SphereList& spheres);
