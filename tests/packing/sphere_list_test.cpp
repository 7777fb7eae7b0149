/*
 * Drives SphereList through growth, trimming, release and failed allocations, and checks that the
 * stored spheres survive each step. Most tests fill the list with values derived from the slot
 * index, so any slot can be checked later without a copy of the data. A FailingAllocator passed to
 * the list limits how many allocations succeed or how large a block may be, and its count of live
 * blocks exposes leaks. The generation array is tested separately, because it is created later
 * than the other arrays and grows by its own steps. The last test covers the version number that
 * changes with the contents.
 */
#include "packing/sphere_list.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "packing/removal.h"
#include "tests/support/failing_allocator.h"

namespace {

// Every field follows from the index i: lineage code 1 to 25, centre (i, -i, i / 2), radius 1 / (i
// + 1). Checks elsewhere repeat these formulas, so both must change together. StoreSphere advances
// sphereCount itself, which the filling loops rely on to end.
void AddNumberedSphere(SphereList& list, int32_t generation) {
  const int32_t i = list.sphereCount;
  ASSERT_EQ(0, StoreSphere(list, 1 + i % 25, i, -i, 0.5 * i, 1.0 / (i + 1), generation));
}

}  // namespace

TEST(SphereList, CapacityGrowsByThreeThenLinearly) {
  SphereList list;
  std::vector<int32_t> capacities;
  // One sphere more than the seventh capacity, 1121184, so the last pass forces the growth to
  // 1421184. Tripling ends at 221184; from there each step adds 300000.
  for (int32_t i = 0; i < 1121185; ++i) {
    const int32_t before = list.sphereCapacity;
    ASSERT_EQ(0, AddSphere(list, 2, 0, 0, 0));
    // AddSphere leaves the count to its caller; without this line the list would never fill and
    // never grow.
    list.sphereCount += 1;
    if (list.sphereCapacity != before) capacities.push_back(list.sphereCapacity);
  }
  EXPECT_EQ((std::vector<int32_t>{8192, 24576, 73728, 221184, 521184, 821184, 1121184, 1421184}),
            capacities);
}

TEST(SphereList, ReserveOnAllocatedEmptyListChangesNothing) {
  SphereList list;
  ASSERT_TRUE(ReserveSpheres(list, 0));
  ASSERT_EQ(kFirstSphereCapacity, list.sphereCapacity);
  // An unchanged capacity alone would not reveal a reallocation at the same size, so the address
  // is compared too.
  ViewSphere* views = list.viewSpheres;
  EXPECT_TRUE(ReserveSpheres(list, 0));
  EXPECT_EQ(kFirstSphereCapacity, list.sphereCapacity);
  EXPECT_EQ(views, list.viewSpheres);
}

TEST(SphereList, FailedGrowKeepsEverySphere) {
  FailingAllocator allocator;
  SphereList list(allocator);
  // Fills the first capacity exactly, so the next add must grow. Generations run up to 300, which
  // takes more than one byte.
  for (int32_t i = 0; i < kFirstSphereCapacity; ++i) AddNumberedSphere(list, 1 + i % 300);

  // The grown arrays cannot be had: the second of them fails, and the first cannot even go
  // back to its old size.
  allocator.successesLeft = 1;
  EXPECT_EQ(1, AddSphere(list, 2, 9, 9, 9));
  EXPECT_EQ(kFirstSphereCapacity, list.sphereCapacity);
  EXPECT_EQ(kFirstSphereCapacity, list.sphereCount);
  EXPECT_EQ(0, allocator.liveBlocks - 4);  // the three arrays and the generations, nothing leaked
  for (int32_t i = 0; i < list.sphereCount; ++i) {
    ASSERT_EQ(1 + i % 25, list.lineageCodes[i]) << i;
    ASSERT_EQ(static_cast<float>(i), list.centres[3 * i]) << i;
    ASSERT_EQ(static_cast<float>(-i), list.centres[3 * i + 1]) << i;
    ASSERT_EQ(static_cast<float>(1.0 / (i + 1)), list.viewSpheres[i].radius) << i;
    ASSERT_EQ(1 + i % 300, GetGeneration(list, i)) << i;
  }

  // With memory back the same list grows on.
  allocator.successesLeft = INT64_MAX;
  EXPECT_EQ(0, AddSphere(list, 2, 9, 9, 9));
  EXPECT_EQ(24576, list.sphereCapacity);
}

TEST(SphereList, GrowTakesSmallerStepsWhenTheUsualOneCannotBeHad) {
  FailingAllocator allocator;
  SphereList list(allocator);
  // Reserving fixes the capacity at exactly 200000, the base for the steps below: the increment of
  // 300000 is halved to 150000 and then to 75000, giving 275000.
  ASSERT_TRUE(ReserveSpheres(list, 200000));
  while (list.sphereCount < 200000) AddNumberedSphere(list, 1);

  // 500000 and 350000 slots cannot be had, 275000 can.
  allocator.largestBlock = sizeof(ViewSphere) * 290000;
  AddNumberedSphere(list, 1);
  EXPECT_EQ(275000, list.sphereCapacity);
  for (int32_t i = 0; i < list.sphereCount; ++i) {
    ASSERT_EQ(1 + i % 25, list.lineageCodes[i]) << i;
    ASSERT_EQ(static_cast<float>(0.5 * i), list.centres[3 * i + 2]) << i;
    ASSERT_EQ(static_cast<float>(1.0 / (i + 1)), list.viewSpheres[i].radius) << i;
  }

  // Not even kSmallestGrowth more slots: the grow fails and the list stays as it is.
  while (list.sphereCount < list.sphereCapacity) AddNumberedSphere(list, 1);
  allocator.largestBlock = sizeof(ViewSphere) * (275000 + kSmallestGrowth - 1);
  EXPECT_EQ(1, AddSphere(list, 2, 9, 9, 9));
  EXPECT_EQ(275000, list.sphereCapacity);
  EXPECT_EQ(275000, list.sphereCount);
}

TEST(SphereList, FailedFirstAllocationLeavesTheListEmpty) {
  FailingAllocator allocator;
  // Two allocations succeed and the third fails, so the blocks already obtained must be given back
  // for liveBlocks to reach 0.
  allocator.successesLeft = 2;
  SphereList list(allocator);
  EXPECT_EQ(1, AddSphere(list, 2, 0, 0, 0));
  EXPECT_EQ(0, list.sphereCapacity);
  EXPECT_EQ(0, allocator.liveBlocks);
}

TEST(SphereList, TrimKeepsExactlyTheStoredSpheres) {
  SphereList list;
  for (int32_t i = 0; i < 10000; ++i) AddNumberedSphere(list, 1 + i % 7);
  ASSERT_EQ(24576, list.sphereCapacity);
  // Reserving the current count shrinks the arrays from 24576 slots to 10000; on an empty list the
  // same call keeps the capacity.
  ASSERT_TRUE(ReserveSpheres(list, list.sphereCount));
  EXPECT_EQ(10000, list.sphereCapacity);
  for (int32_t i = 0; i < list.sphereCount; ++i) {
    ASSERT_EQ(static_cast<float>(0.5 * i), list.centres[3 * i + 2]) << i;
    ASSERT_EQ(1 + i % 7, GetGeneration(list, i)) << i;
  }
}

TEST(SphereList, GenerationArrayComesWithTheFirstNonZeroGeneration) {
  SphereList list;
  for (int i = 0; i < 4; ++i) AddNumberedSphere(list, 0);
  EXPECT_FALSE(list.generationsAllocated);
  // Without the array, every generation reads as 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, GetGeneration(list, i));

  // Created for index 4 while 4 spheres exist: 5 slots; then it grows by 4096 at a time.
  AddNumberedSphere(list, 1);
  EXPECT_TRUE(list.generationsAllocated);
  EXPECT_EQ(5, list.generationCapacity);
  AddNumberedSphere(list, 1);
  EXPECT_EQ(4101, list.generationCapacity);
  while (list.sphereCount <= 4101) AddNumberedSphere(list, 2);
  EXPECT_EQ(8197, list.generationCapacity);

  // An index beyond the next step grows the array to index + 100.
  SetGeneration(list, 20000, 0, 3);
  // The usual step from 8197 would reach only 12293, too small for index 20000. Slots that were
  // never set must read 0.
  EXPECT_EQ(20100, list.generationCapacity);
  EXPECT_EQ(3, list.generations[20000]);
  EXPECT_EQ(0, list.generations[20001]);
}

TEST(SphereList, GenerationValues) {
  struct Case {
    int32_t high, low;
    uint16_t stored;
  } cases[] = {{0, 1, 1}, {1, 44, 300}, {255, 255, 65535}, {256, 7, 7}, {3, 256 + 2, 770}};
  SphereList list;
  for (const Case& c : cases) {
    SetGeneration(list, 0, c.high, c.low);
    EXPECT_EQ(c.stored, GetGeneration(list, 0)) << c.high << "," << c.low;
  }
}

TEST(SphereList, StoringZeroNeverCreatesTheArray) {
  SphereList list;
  AddNumberedSphere(list, 0);
  SetGeneration(list, 0, 0, 0);
  // Both arguments are non-zero but reduce to 0, so it is the stored value that decides whether
  // the array is created.
  SetGeneration(list, 0, 256, 256);
  EXPECT_FALSE(list.generationsAllocated);
}

TEST(SphereList, ReleaseEmptiesAndReleasingAgainDoesNothing) {
  FailingAllocator allocator;
  SphereList list(allocator);
  ReleaseSphereList(list);
  // Generations 1 to 5 bring in the generation array as well, so the release has all four blocks
  // to free.
  for (int i = 0; i < 6; ++i) AddNumberedSphere(list, i);
  ReleaseSphereList(list);
  EXPECT_EQ(0, list.sphereCount);
  EXPECT_EQ(0, list.sphereCapacity);
  EXPECT_FALSE(list.generationsAllocated);
  EXPECT_EQ(0, allocator.liveBlocks);
  ReleaseSphereList(list);
  EXPECT_EQ(0, allocator.liveBlocks);
}

TEST(SphereList, ReserveGenerationsMatchesStoringOneByOne) {
  // The ends lie on both sides of the steps: 5 and 4101 slots are just enough for ends 5 and 4101,
  // while 6 and 4102 each need one step more. For 100000 the small steps lead to 5 + 25 x 4096 =
  // 102405; a single jump to index + 100 would give 100099 instead.
  for (int32_t end : {5, 6, 4101, 4102, 100000}) {
    SphereList oneByOne, bulk;
    for (int i = 0; i < 4; ++i) {
      AddNumberedSphere(oneByOne, 0);
      AddNumberedSphere(bulk, 0);
    }
    for (int32_t i = 4; i < end; ++i) SetGeneration(oneByOne, i, 0, 1);
    ReserveGenerations(bulk, end);
    EXPECT_EQ(oneByOne.generationCapacity, bulk.generationCapacity) << end;
  }
}

// Every change of the contents, and every new list, brings a version no list has had before:
// whatever was built from the list can tell it is stale.
TEST(SphereList, EveryChangeBringsANewVersion) {
  SphereList list;
  SphereList other;
  std::set<uint64_t> seen = {list.version, other.version};
  EXPECT_EQ(2u, seen.size()) << "two new lists";
  struct Change {
    const char* name;
    void (*apply)(SphereList&);
  } changes[] = {
      {"store", [](SphereList& l) { AddNumberedSphere(l, 0); }},
      {"store again", [](SphereList& l) { AddNumberedSphere(l, 1); }},
      {"move", [](SphereList& l) { MoveSphere(l, 0, 1); }},
      {"remove none", [](SphereList& l) { RemoveAboveZ(l, 1e9f); }},
      {"remove", [](SphereList& l) { RemoveAboveZ(l, 0.25f); }},
      {"release", [](SphereList& l) { ReleaseSphereList(l); }},
      {"store into fresh arrays", [](SphereList& l) { AddNumberedSphere(l, 0); }},
  };
  // The changes build on each other in this order: the move needs the two stored spheres, and the
  // last store needs the release before it. The set keeps every earlier version, so a return to an
  // old number fails too, and a removal that matches no sphere must still bring a new one.
  for (const Change& change : changes) {
    change.apply(list);
    EXPECT_TRUE(seen.insert(list.version).second) << change.name;
  }
}
