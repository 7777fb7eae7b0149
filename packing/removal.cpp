/*
 * Carries out the removal commands as a single pass: a test picks spheres by position, radius or
 * lineage code, the sign of the code holds the mark, and compaction fills each hole from the end.
 * Arrays keep their capacity; only the count shrinks, so indices held from before are no longer
 * valid.
 */
#include "packing/removal.h"

namespace {

// Clears stale marks, marks the spheres that `qualifies`, then compacts.
template <typename Test>
void RemoveWhere(SphereList& spheres, const Test& qualifies) {
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    int8_t& code = spheres.lineageCodes[i];
    // Must come before the test: RemoveLineage compares the code with a positive number, which a
    // stale mark would never equal.
    if (code < 0) code = static_cast<int8_t>(-code);
    if (qualifies(i)) code = static_cast<int8_t>(-code);
  }
  CompactSpheres(spheres);
}

void RemoveLineage(SphereList& spheres, int code) {
  RemoveWhere(spheres, [&](int32_t i) { return spheres.lineageCodes[i] == code; });
}

}  // namespace

void RemoveAboveZ(SphereList& spheres, float threshold) {
  RemoveWhere(spheres, [&](int32_t i) { return spheres.centres[3 * i + 2] >= threshold; });
}

void RemoveOutsideR(SphereList& spheres, float threshold) {
  // Squaring loses the sign, so -1 would act like 1, and 0 would remove every sphere.
  if (threshold <= 0) return;
  const long double limit = static_cast<long double>(threshold) * threshold;
  RemoveWhere(spheres, [&](int32_t i) {
    const float* c = &spheres.centres[3 * i];
    const long double x = c[0], y = c[1], z = c[2];
    return x * x + y * y + z * z >= limit;
  });
}

void RemoveInitSpheres(SphereList& spheres) {
  // The radius is compared as a double: a stored 0.3f is about 0.30000001 and so qualifies.
  RemoveWhere(spheres, [&](int32_t i) { return spheres.viewSpheres[i].radius > 0.3; });
}

void RemoveLargerSpheres(SphereList& spheres) {
  RemoveWhere(spheres, [&](int32_t i) { return spheres.viewSpheres[i].radius > 0.1; });
}

// Code 6 is root 0 with inversion 1; code 8 is root 2 with the same inversion.
void RemoveGroupA(SphereList& spheres) { RemoveLineage(spheres, 6); }
void RemoveGroupB(SphereList& spheres) { RemoveLineage(spheres, 8); }

void MoveSphere(SphereList& spheres, int32_t to, int32_t from) {
  spheres.viewSpheres[to] = spheres.viewSpheres[from];
  for (int c = 0; c < 3; ++c) spheres.centres[3 * to + c] = spheres.centres[3 * from + c];
  spheres.lineageCodes[to] = spheres.lineageCodes[from];
  const uint16_t generation = GetGeneration(spheres, from);
  // SetGeneration joins the two bytes again: 300 goes in as 1 and 44.
  SetGeneration(spheres, to, generation / 256, generation % 256);
  spheres.version = NewSphereListVersion();
}

// Codes 3, -6, 2, -8: slot 1 first receives -8, then 2, leaving 3, 2 and a count of 2.
void CompactSpheres(SphereList& spheres) {
  const int32_t n = spheres.sphereCount;
  int32_t removed = 0;
  for (int32_t i = 0; i < n - removed; ++i) {
    // The sphere moved in from the end is tested again.
    while (spheres.lineageCodes[i] < 0 && i < n - removed) {
      MoveSphere(spheres, i, n - 1 - removed);
      removed += 1;
    }
  }
  spheres.sphereCount = n - removed;
  // Gives a fresh version even when nothing was marked and MoveSphere never ran.
  spheres.version = NewSphereListVersion();
}
