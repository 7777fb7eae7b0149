#include "packing/removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "tests/support/packing_run.h"

namespace {

using Key = std::tuple<float, float, float>;

std::multiset<Key> Centres(const SphereList& s, const std::function<bool(int32_t)>& keep) {
  std::multiset<Key> centres;
  for (int32_t i = 0; i < s.sphereCount; ++i) {
    if (keep(i)) centres.insert({s.centres[3 * i], s.centres[3 * i + 1], s.centres[3 * i + 2]});
  }
  return centres;
}

}  // namespace

TEST(Removal, CountsAfterFourGenerations) {
  struct Case {
    const char* name;
    std::function<void(SphereList&)> remove;
    int32_t remaining;
  } cases[] = {{"init", RemoveInitSpheres, 295},
               {"larger", RemoveLargerSpheres, 218},
               {"group A", RemoveGroupA, 287},
               {"group B", RemoveGroupB, 285}};
  for (const Case& c : cases) {
    PackingRun run;
    ASSERT_EQ(299, run.RunGenerations(4));
    c.remove(run.spheres);
    EXPECT_EQ(c.remaining, run.spheres.sphereCount) << c.name;
    EXPECT_EQ(299, run.spheres.sphereCapacity) << c.name;
  }
}

// Whatever a command removes, the rest is exactly the spheres that fail its test, each with all
// its fields, and no mark survives.
TEST(Removal, KeepsExactlyTheOtherSpheresWhole) {
  struct Case {
    const char* name;
    std::function<void(SphereList&)> remove;
    std::function<bool(const SphereList&, int32_t)> removed;
  } cases[] = {
      {"above z 0", [](SphereList& s) { RemoveAboveZ(s, 0.0f); },
       [](const SphereList& s, int32_t i) { return s.centres[3 * i + 2] >= 0.0f; }},
      {"outside 0.5", [](SphereList& s) { RemoveOutsideR(s, 0.5f); },
       [](const SphereList& s, int32_t i) {
         return std::hypot(s.centres[3 * i], s.centres[3 * i + 1], s.centres[3 * i + 2]) >= 0.5;
       }},
      {"larger", RemoveLargerSpheres,
       [](const SphereList& s, int32_t i) { return s.viewSpheres[i].radius > 0.1; }},
      {"group B", RemoveGroupB, [](const SphereList& s, int32_t i) { return s.lineageCodes[i] == 8; }},
  };
  for (const Case& c : cases) {
    PackingRun run;
    run.RunGenerations(5);
    ColourByIndex(run.colours, run.spheres, 0);
    SphereList& s = run.spheres;
    const auto expected = Centres(s, [&](int32_t i) { return !c.removed(s, i); });
    // Remember every field of every sphere by its centre.
    std::map<Key, std::tuple<float, int8_t, uint16_t, uint16_t>> fields;
    for (int32_t i = 0; i < s.sphereCount; ++i) {
      fields[{s.centres[3 * i], s.centres[3 * i + 1], s.centres[3 * i + 2]}] = {
          s.viewSpheres[i].radius, s.lineageCodes[i], GetGeneration(s, i), s.viewSpheres[i].colourIndex};
    }
    c.remove(s);
    EXPECT_EQ(expected, Centres(s, [](int32_t) { return true; })) << c.name;
    for (int32_t i = 0; i < s.sphereCount; ++i) {
      ASSERT_GT(s.lineageCodes[i], 0) << c.name;
      const auto& f = fields.at({s.centres[3 * i], s.centres[3 * i + 1], s.centres[3 * i + 2]});
      ASSERT_EQ(f, std::make_tuple(s.viewSpheres[i].radius, s.lineageCodes[i], GetGeneration(s, i),
                                   s.viewSpheres[i].colourIndex)) << c.name << " " << i;
    }
  }
}

TEST(Removal, EdgeCases) {
  PackingRun run;
  run.RunGenerations(1);
  SphereList& s = run.spheres;

  RemoveOutsideR(s, 0.0f);
  RemoveOutsideR(s, -1.0f);
  RemoveOutsideR(s, 1.0f);
  EXPECT_EQ(9, s.sphereCount);

  // Start spheres at 0.5505 and the first images at about 0.71 lie outside 0.5; the central
  // sphere stays.
  RemoveOutsideR(s, 0.5f);
  ASSERT_EQ(1, s.sphereCount);
  EXPECT_EQ(21, s.lineageCodes[0]);

  // A stale mark from an interrupted command is cleared, not taken as a removal.
  s.lineageCodes[0] = -21;
  RemoveGroupA(s);
  EXPECT_EQ(1, s.sphereCount);
  EXPECT_EQ(21, s.lineageCodes[0]);

  RemoveAboveZ(s, -2.0f);
  EXPECT_EQ(0, s.sphereCount);
}

TEST(Removal, InitSpheresAreExactlyTheStartSpheres) {
  PackingRun run;
  run.RunGenerations(1);
  RemoveInitSpheres(run.spheres);
  ASSERT_EQ(5, run.spheres.sphereCount);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(1, GetGeneration(run.spheres, i)) << i;
}

// Compaction fills each hole with the last sphere still standing and tests the newcomer again;
// the order it leaves decides raster ties and the "Index" colours of the next recolouring.
// Spheres are numbered by their x; the marked ones sit above z = 0.5.
TEST(Removal, CompactionOrder) {
  struct Case {
    int32_t count;
    std::vector<int32_t> marked;
    std::vector<int32_t> order;  // the numbers left, slot by slot
  } cases[] = {
      {10, {0, 3, 8, 9}, {7, 1, 2, 6, 4, 5}},
      {10, {2, 5}, {0, 1, 9, 3, 4, 8, 6, 7}},
      {10, {0}, {9, 1, 2, 3, 4, 5, 6, 7, 8}},
      {10, {9}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {10, {1, 3, 5, 7, 9}, {0, 8, 2, 6, 4}},
      {4, {0, 1, 2}, {3}},
      {3, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    SphereList s;
    for (int32_t i = 0; i < c.count; ++i) {
      const bool marked = std::find(c.marked.begin(), c.marked.end(), i) != c.marked.end();
      ASSERT_EQ(0, StoreSphere(s, 1 + i % 25, i, 0, marked ? 1.0 : 0.0, 0.01 * (i + 1), i));
      s.viewSpheres[i].colourIndex = static_cast<uint16_t>(100 + i);
    }
    RemoveAboveZ(s, 0.5f);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < s.sphereCount; ++i) {
      const auto number = static_cast<int32_t>(s.centres[3 * i]);
      order.push_back(number);
      // Every field moved with the sphere.
      EXPECT_EQ(s.viewSpheres[i].colourIndex, 100 + number);
      EXPECT_EQ(s.lineageCodes[i], 1 + number % 25);
      EXPECT_EQ(GetGeneration(s, i), number);
    }
    EXPECT_EQ(order, c.order) << c.count << " spheres, first marked "
                              << (c.marked.empty() ? -1 : c.marked[0]);
  }
}
