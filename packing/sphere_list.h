#pragma once
// The one store of all spheres of the packing: parallel arrays indexed by sphere number.
//
// Lineage code (1 .. 25) = rootIndex + 5 x lastInversion + 1, where rootIndex is the start
// sphere the sphere descends from (0 = outer sphere, 1 .. 4 inner start spheres) and
// lastInversion the inversion (0 .. 4) that produced it. A negative code marks a sphere for
// removal and exists only inside a removal command.
//
// Growth: the first allocation takes 8192 slots (or the size asked for); later grows triple the
// capacity below 100000 slots and add 300000 above. When that much memory is not to be had, a
// grow takes what it can in smaller steps, down to kSmallestGrowth slots. A grow that fails
// leaves the list intact.
//
// Contents: every operation that stores, removes, moves or releases spheres gives the list a
// fresh version, a number no list of the process has had before. A record built from the list
// (the shadow hierarchy) keeps the version it was built from and so knows when it is stale: the
// address of the arrays and the count cannot tell, since a new run may get the same memory back
// and end with as many spheres.

#include <cstdint>

#include "packing/allocator.h"
#include "packing/view_sphere.h"

// A number no sphere list has had before.
uint64_t NewSphereListVersion();

struct SphereList {
  uint64_t version = NewSphereListVersion();
  int32_t sphereCount = 0;
  int32_t sphereCapacity = 0;  // slots of viewSpheres, centres and lineageCodes; 0: none
  ViewSphere* viewSpheres = nullptr;
  float* centres = nullptr;  // x, y, z per slot, packing space (the unit sphere bounds it)
  int8_t* lineageCodes = nullptr;
  uint16_t* generations = nullptr;  // absent until the first non-zero generation is stored
  bool generationsAllocated = false;
  int32_t generationCapacity = 0;
  Allocator* allocator = &SystemAllocator();
  // 0 while every view record holds the rotation and projection last written to the list. While
  // only the records of the spheres a frame read hold them (a long list drawn group by group
  // turns no others), a number no list has had, given at each such turn: what reads every record
  // turns them all first, and the frame that set it knows the records untouched since.
  uint64_t partialTurn = 0;

  SphereList() = default;
  explicit SphereList(Allocator& source) : allocator(&source) {}
  SphereList(const SphereList&) = delete;
  SphereList& operator=(const SphereList&) = delete;
  ~SphereList();
};

inline constexpr int32_t kFirstSphereCapacity = 8192;
inline constexpr int32_t kSmallestGrowth = 4096;

inline int RootIndex(int lineageCode) { return (lineageCode - 1) % 5; }
inline int LastInversion(int lineageCode) { return (lineageCode - 1) / 5; }
inline int LineageCode(int rootIndex, int lastInversion) { return rootIndex + 5 * lastInversion + 1; }

// The capacity a grow moves to from `capacity` slots.
inline int64_t GrownCapacity(int64_t capacity) {
  return capacity > 99999 ? capacity + 300000 : 3 * capacity;
}

// size > 0 on an empty list: first allocation of `size` slots; size <= 0 on an empty list: 8192.
// size <= 0 otherwise: grow (nothing while the list holds no sphere). size > 0 otherwise: exact
// resize, used to trim the arrays to sphereCount after a run. False when memory runs out; the
// list is then unchanged.
bool ReserveSpheres(SphereList& list, int32_t size);

void ReleaseSphereList(SphereList& list);
void ReleaseGenerations(SphereList& list);

// Stores (high mod 256) x 256 + (low mod 256) at `index`, creating or growing the generation
// array as needed. Failure to allocate it is fatal.
void SetGeneration(SphereList& list, int32_t index, int32_t high, int32_t low);

// A slot at or beyond the array's end needs no clearing: SetGeneration zero-fills whatever it
// grows into, and clearing there would write past the array.
inline void ClearGeneration(SphereList& list, int32_t index) {
  if (list.generationsAllocated && index < list.generationCapacity) list.generations[index] = 0;
}

inline uint16_t GetGeneration(const SphereList& list, int32_t index) {
  return list.generationsAllocated ? list.generations[index] : 0;
}

// Writes slot sphereCount without counting it: 0 when stored, 1 when the list could not grow.
// The caller completes the sphere with SetGeneration, its radius, and sphereCount += 1.
inline int32_t AddSphere(SphereList& list, int lineageCode, double x, double y, double z) {
  const int32_t i = list.sphereCount;
  if (i >= list.sphereCapacity && (!ReserveSpheres(list, 0) || i >= list.sphereCapacity)) return 1;
  list.lineageCodes[i] = static_cast<int8_t>(lineageCode);
  list.centres[3 * i + 0] = static_cast<float>(x);
  list.centres[3 * i + 1] = static_cast<float>(y);
  list.centres[3 * i + 2] = static_cast<float>(z);
  ClearGeneration(list, i);
  return 0;
}

// Adds a complete sphere: AddSphere, its generation, its radius, and counts it.
inline int32_t StoreSphere(SphereList& list, int lineageCode, double x, double y, double z,
                           double radius, int32_t generation) {
  if (AddSphere(list, lineageCode, x, y, z) != 0) return 1;
  SetGeneration(list, list.sphereCount, generation / 256, generation % 256);
  list.viewSpheres[list.sphereCount].radius = static_cast<float>(radius);
  list.sphereCount += 1;
  list.version = NewSphereListVersion();
  return 0;
}

// Grows the generation array, as storing every index below `end` one after the other would.
// False when memory runs out; the array is then unchanged.
bool ReserveGenerations(SphereList& list, int32_t end);

// Gives back the generation array's room that storing every index below `end` one after the other
// would not have grown into, after a reservation for more.
void TrimGenerations(SphereList& list, int32_t end);
