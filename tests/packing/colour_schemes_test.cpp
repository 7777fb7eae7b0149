#include "packing/colour_schemes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "packing/removal.h"
#include "tests/support/packing_run.h"

namespace {

std::array<int, 3> Entry(const ColourTable& table, int index) {
  return {table.bytes[index][0], table.bytes[index][1], table.bytes[index][2]};
}

// Index of the central sphere (code 21) in a fresh run: the first of generation 1.
constexpr int kCentralSphere = 4;

}  // namespace

TEST(ColourSchemes, FixedEntries) {
  ColourTable table;
  BuildColourTable(table);
  struct Case {
    int index;
    std::array<int, 3> rgb;
  } cases[] = {{0, {0, 0, 0}},         {1, {128, 0, 0}},      {6, {0, 128, 128}},
               {7, {128, 128, 128}},   {8, {192, 192, 192}},  {9, {255, 0, 0}},
               {14, {0, 255, 255}},    {15, {0, 0, 0}},       {16, {254, 254, 254}},
               {21, {80, 170, 160}},   {34, {235, 45, 235}},  {119, {240, 255, 0}},
               {120, {125, 125, 125}}};
  for (const Case& c : cases) EXPECT_EQ(c.rgb, Entry(table, c.index)) << c.index;
  // Floats read 250 as full intensity.
  EXPECT_FLOAT_EQ(1.0f, 250 * 0.004f);
  EXPECT_FLOAT_EQ(255 * 0.004f, table.floats[9][0]);
  EXPECT_FLOAT_EQ(1.02f, table.floats[9][0]);
}

TEST(ColourSchemes, HsvToRgb) {
  struct Case {
    double h, s, v;
    Rgb rgb;
  } cases[] = {{0, 1, 1, {1, 0, 0}},      {120, 1, 1, {0, 1, 0}},   {240, 1, 1, {0, 0, 1}},
               {360, 1, 1, {1, 0, 0}},    {-120, 1, 1, {0, 0, 1}},  {-360, 1, 1, {1, 0, 0}},
               {720 + 60, 1, 1, {1, 1, 0}}, {30, 0, 0.5, {0.5, 0.5, 0.5}}, {90, 0.5, 1, {0.75, 1, 0.5}}};
  for (const Case& c : cases) {
    const Rgb rgb = HsvToRgb(c.h, c.s, c.v);
    EXPECT_NEAR(c.rgb.r, rgb.r, 1e-12) << c.h;
    EXPECT_NEAR(c.rgb.g, rgb.g, 1e-12) << c.h;
    EXPECT_NEAR(c.rgb.b, rgb.b, 1e-12) << c.h;
  }
  const Rgb grey = HsvToRgb(200, 1e-9, 0.7, true);
  EXPECT_EQ(0.7, grey.r);
  EXPECT_EQ(0.7, grey.b);
}

TEST(ColourSchemes, GroupAndInversion) {
  PackingRun run;
  run.RunGenerations(1);
  ColourByGroup(run.colours, run.spheres);
  const ViewSphere* v = run.spheres.viewSpheres;
  EXPECT_EQ(32, v[0].colourIndex);
  EXPECT_EQ(18, v[1].colourIndex);
  EXPECT_EQ(22, v[2].colourIndex);
  EXPECT_EQ(23, v[3].colourIndex);
  EXPECT_EQ(21, v[kCentralSphere].colourIndex);

  ColourByInversion(run.colours, run.spheres);
  EXPECT_EQ(21, v[0].colourIndex);
  EXPECT_EQ(32, v[1].colourIndex);
  EXPECT_EQ(18, v[2].colourIndex);
  EXPECT_EQ(22, v[3].colourIndex);
  EXPECT_EQ(23, v[kCentralSphere].colourIndex);
  EXPECT_EQ(kSchemeInversion, run.colours.colourScheme);
}

TEST(ColourSchemes, Iteration) {
  PackingRun run;
  run.RunGenerations(2);
  ColourByIteration(run.colours, run.spheres, 0);
  const ColourTable& t = run.colours;
  EXPECT_EQ(kHueRampBase, run.spheres.viewSpheres[0].colourIndex);
  EXPECT_EQ(kHueRampBase + 1, run.spheres.viewSpheres[kCentralSphere].colourIndex);
  EXPECT_EQ(kHueRampBase + 2, run.spheres.viewSpheres[28].colourIndex);
  EXPECT_EQ((std::array<int, 3>{145, 229, 103}), Entry(t, kHueRampBase));
  EXPECT_EQ((std::array<int, 3>{113, 229, 103}), Entry(t, kHueRampBase + 1));
  EXPECT_EQ(Entry(t, kHueRampBase), Entry(t, kHueRampBase + 24));  // 24 x 15 degrees

  // Generation 256 shares generation 0's entry.
  SetGeneration(run.spheres, 28, 1, 0);
  ColourByIteration(run.colours, run.spheres, 0);
  EXPECT_EQ(kHueRampBase, run.spheres.viewSpheres[28].colourIndex);
}

TEST(ColourSchemes, Ramps) {
  PackingRun run;
  run.RunGenerations(1);
  ColourTable& t = run.colours;

  ColourByZ(t, run.spheres, 0);
  EXPECT_EQ((std::array<int, 3>{57, 191, 191}), Entry(t, kSchemeRampBase));
  EXPECT_EQ((std::array<int, 3>{191, 57, 57}), Entry(t, kSchemeRampBase + 128));

  ColourByDistance(t, run.spheres, 0);
  EXPECT_EQ((std::array<int, 3>{25, 59, 127}), Entry(t, kSchemeRampBase));

  ColourByRadius(t, run.spheres, 0);
  EXPECT_EQ((std::array<int, 3>{181, 191, 181}), Entry(t, kSchemeRampBase + 128));
  EXPECT_EQ(kSchemeRampBase + 115, run.spheres.viewSpheres[0].colourIndex);
  EXPECT_EQ(kSchemeRampBase + 122, run.spheres.viewSpheres[kCentralSphere].colourIndex);
  EXPECT_EQ(kSchemeRadius, t.colourScheme);
}

TEST(ColourSchemes, HeightAndIndex) {
  PackingRun run;
  run.RunGenerations(0);
  SphereList& s = run.spheres;
  struct Case {
    float z;
    int entry;
  } cases[] = {{0.0f, 0}, {-0.003f, 255}, {0.006f, 1}, {1.2925f, 2}, {-0.552f, 145}};
  for (const Case& c : cases) {
    s.centres[2] = c.z;
    ColourByZ(run.colours, s, 0);
    EXPECT_EQ(kSchemeRampBase + c.entry, s.viewSpheres[0].colourIndex) << c.z;
  }

  ColourByIndex(run.colours, s, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kSchemeRampBase + 64 * i, s.viewSpheres[i].colourIndex);
}

TEST(ColourSchemes, IndexOfManySpheresStaysOnTheRamp) {
  SphereList s;
  ASSERT_TRUE(ReserveSpheres(s, 9000000));
  s.sphereCount = 9000000;
  ColourTable table;
  BuildColourTable(table);
  ColourByIndex(table, s, 0);
  EXPECT_EQ(kSchemeRampBase, s.viewSpheres[0].colourIndex);
  EXPECT_EQ(kSchemeRampBase + 128, s.viewSpheres[4500000].colourIndex);
  EXPECT_EQ(kSchemeRampBase + 255, s.viewSpheres[8999999].colourIndex);
}

TEST(ColourSchemes, DistanceFromTheCentroid) {
  PackingRun run;
  run.RunGenerations(0);
  SphereList& s = run.spheres;
  // Four start spheres: the centroid is the origin and all lie at the same distance, so
  // t = 1.5 reduces to 0.5.
  ColourByDistance(run.colours, s, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kSchemeRampBase + 127, s.viewSpheres[i].colourIndex) << i;

  s.sphereCount = 1;
  ColourByDistance(run.colours, s, 0);
  EXPECT_EQ(kSchemeRampBase, s.viewSpheres[0].colourIndex);
}

// "r" measures from the spheres' own centroid, not from the origin. Four spheres on a line
// through the origin at 0, 0.2, 0.4 and 1.4 have their centroid at 0.5: distances 0.5, 0.3, 0.1
// and the largest, 0.9, give t = 0.833, 0.5, 0.167 and 1.5 - 1. (Sphere 0 lies at the origin
// and nearer than the farthest, so leaving it out of the centroid's sum or of the largest
// distance changes nothing.)
TEST(ColourSchemes, DistanceFromAnOffCentreCentroid) {
  SphereList s;
  const double direction[3] = {2.0 / 3, 1.0 / 3, -2.0 / 3};
  for (double p : {0.0, 0.2, 0.4, 1.4}) {
    ASSERT_EQ(0, StoreSphere(s, 1, p * direction[0], p * direction[1], p * direction[2], 0.01, 1));
  }
  ColourTable table;
  BuildColourTable(table);
  ColourByDistance(table, s, 0);
  const int expected[4] = {212, 127, 42, 127};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kSchemeRampBase + expected[i], s.viewSpheres[i].colourIndex) << i;
}

// After removing the upper spheres of a packing the centroid lies well below the origin; every
// sphere's colour follows its distance from that centroid (worked in double precision here).
TEST(ColourSchemes, DistanceAfterARemoval) {
  PackingRun run;
  run.RunGenerations(3);
  SphereList& s = run.spheres;
  RemoveAboveZ(s, 0.1f);
  const int32_t n = s.sphereCount;
  ASSERT_GT(n, 20);
  double centre[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) centre[k] += s.centres[3 * i + k] / static_cast<double>(n);
  }
  ASSERT_LT(centre[2], -0.1);
  const auto distance = [&](int32_t i) {
    return std::hypot(s.centres[3 * i] - centre[0], s.centres[3 * i + 1] - centre[1],
                      s.centres[3 * i + 2] - centre[2]);
  };
  double largest = 0;
  for (int32_t i = 0; i < n; ++i) largest = std::max(largest, distance(i));

  ColourByDistance(run.colours, s, 0);
  for (int32_t i = 0; i < n; ++i) {
    double t = 1.5 * distance(i) / largest;
    while (t > 1) t -= 1;
    // Single precision may tip a value lying on a step of the ramp to the other side.
    EXPECT_NEAR(kSchemeRampBase + 255 * t, s.viewSpheres[i].colourIndex + 0.5, 0.501) << i;
  }
}

TEST(ColourSchemes, RecolourOnlyNewSpheresMatchesAFullRecolour) {
  for (ColourScheme scheme : {kSchemeGroup, kSchemeInversion, kSchemeIteration, kSchemeRadius, kSchemeZ,
                         kSchemeIndex, kSchemeR}) {
    PackingRun grown, fresh;
    grown.colours.colourScheme = scheme;
    grown.RunGenerations(5);
    fresh.RunGenerations(5);
    ApplyColourScheme(fresh.colours, fresh.spheres, scheme, 0);
    for (int32_t i = 0; i < fresh.spheres.sphereCount; ++i) {
      ASSERT_EQ(fresh.spheres.viewSpheres[i].colourIndex, grown.spheres.viewSpheres[i].colourIndex)
          << scheme << " " << i;
    }
  }
}
