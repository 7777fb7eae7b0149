#include "render/projection.h"

#include <gtest/gtest.h>

#include <cstring>

#include "packing/sphere_list.h"
#include "render/view_transform.h"

namespace {

// One sphere per entry of (viewX, viewY, viewDepth, radius), with screen values that show
// whether the projection touched them.
void FillSpheres(SphereList& spheres, std::initializer_list<ViewSphere> records) {
  ASSERT_TRUE(ReserveSpheres(spheres, static_cast<int32_t>(records.size())));
  spheres.sphereCount = static_cast<int32_t>(records.size());
  int32_t i = 0;
  for (const ViewSphere& record : records) {
    spheres.viewSpheres[i] = record;
    spheres.viewSpheres[i].screenX = -77;
    spheres.viewSpheres[i].screenY = -78;
    spheres.viewSpheres[i].screenRadius = -79;
    ++i;
  }
}

ViewSphere At(float x, float y, float depth, float radius) {
  ViewSphere s;
  s.viewX = x;
  s.viewY = y;
  s.viewDepth = depth;
  s.radius = radius;
  return s;
}

ViewState CalcView() {
  ViewState view;
  view.eyeDepth = -10;
  view.nearOffset = 1;
  view.viewDepthOffset = 10;
  view.projScale = 4800;  // a 1600-pixel raster at zoom 3
  return view;
}

TEST(ProjectionTest, ScalesEverySphereAlikeInImagePixels) {
  SphereList spheres;
  FillSpheres(spheres, {At(0.5f, -0.25f, 3, 0.125f), At(0.5f, -0.25f, -3, 0.125f)});
  ProjectSpheres(spheres, CalcView(), RenderSettings{}, WorkerBand{});
  // 4800 / 10 raster pixels per world unit, halved for image pixels; depth does not matter.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(spheres.viewSpheres[i].screenX, 120);
    EXPECT_FLOAT_EQ(spheres.viewSpheres[i].screenY, -60);
    EXPECT_FLOAT_EQ(spheres.viewSpheres[i].screenRadius, 30);
  }
}

TEST(ProjectionTest, FogCullOnlyInTheCutoffModes) {
  RenderSettings settings;
  settings.fogStart = 20;
  settings.fogCutoff = 5;
  const ViewState view = CalcView();  // depth offset 10: the fog limit lies at depth 15
  struct Case {
    int32_t fogMode;
    float depth;
    bool drawn;
  };
  const Case cases[] = {{0, 1e6f, true}, {1, 1e6f, true},  {2, 15, true},
                        {2, 15.5f, false}, {3, 15, true},  {3, 15.5f, false}};
  for (const Case& c : cases) {
    settings.fogMode = c.fogMode;
    SphereList spheres;
    FillSpheres(spheres, {At(0.5f, 0.5f, c.depth, 0.1f)});
    ProjectSpheres(spheres, view, settings, WorkerBand{});
    const ViewSphere& s = spheres.viewSpheres[0];
    EXPECT_EQ(s.screenRadius != 0, c.drawn) << c.fogMode << " " << c.depth;
    // A culled sphere keeps its old centre.
    EXPECT_EQ(s.screenX, c.drawn ? 120 : -77) << c.fogMode << " " << c.depth;
    EXPECT_EQ(s.screenY, c.drawn ? 120 : -78) << c.fogMode << " " << c.depth;
  }
}

TEST(ProjectionTest, RadiusCullBelowMinusCutDistance) {
  // Eye at -10, near plane 1 in front of it: cutDistance 9.
  SphereList spheres;
  FillSpheres(spheres, {At(0, 0, 0, -9.5f), At(0, 0, 0, -9), At(0, 0, 0, -1)});
  ProjectSpheres(spheres, CalcView(), RenderSettings{}, WorkerBand{});
  EXPECT_EQ(spheres.viewSpheres[0].screenRadius, 0);
  EXPECT_EQ(spheres.viewSpheres[0].screenX, -77);
  // Drawn spheres of negative curvature keep a negative disc, which the rasterizer skips.
  EXPECT_FLOAT_EQ(spheres.viewSpheres[1].screenRadius, -9 * 240);
  EXPECT_FLOAT_EQ(spheres.viewSpheres[2].screenRadius, -240);
}

TEST(ProjectionTest, BandsTouchOnlyTheirOwnSpheres) {
  SphereList spheres;
  FillSpheres(spheres, {At(1, 1, 0, 1), At(1, 1, 0, 1), At(1, 1, 0, 1)});
  // Four bands over three spheres: band 0 is empty, then one sphere each.
  ProjectSpheres(spheres, CalcView(), RenderSettings{}, WorkerBand{0, 4, 0});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(spheres.viewSpheres[i].screenRadius, -79) << i;
  ProjectSpheres(spheres, CalcView(), RenderSettings{}, WorkerBand{2, 4, 0});
  EXPECT_EQ(spheres.viewSpheres[0].screenRadius, -79);
  EXPECT_EQ(spheres.viewSpheres[1].screenRadius, 240);
  EXPECT_EQ(spheres.viewSpheres[2].screenRadius, -79);
}

// The one-pass stage leaves every record as rotating, then projecting does: spheres drawn,
// culled by the fog cutoff and by the radius limit, in two bands.
TEST(ProjectionTest, RotatingAndProjectingInOnePassWritesTheSameRecords) {
  constexpr int32_t kCount = 64;
  SphereList twoPasses, onePass;
  for (SphereList* spheres : {&twoPasses, &onePass}) {
    ASSERT_TRUE(ReserveSpheres(*spheres, kCount));
    spheres->sphereCount = kCount;
    uint32_t state = 7;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f;  // 0 .. 1
    };
    for (int32_t i = 0; i < kCount; ++i) {
      for (int axis = 0; axis < 3; ++axis) spheres->centres[3 * i + axis] = 2 * next() - 1;
      spheres->viewSpheres[i] = At(-5, -6, -7, i % 9 == 0 ? -9.5f : 0.3f * next());
      spheres->viewSpheres[i].screenX = -77;
      spheres->viewSpheres[i].screenY = -78;
    }
  }
  ViewState view = CalcView();
  view.viewAzimuth = 37;
  view.viewElevation = -20;
  view.viewRoll = 11;
  BuildViewRotation(view);
  RenderSettings settings;
  settings.fogMode = 2;
  settings.fogStart = 10;
  settings.fogCutoff = 0.25f;  // culls the spheres beyond depth 0.25
  for (int32_t band = 0; band < 2; ++band) {
    RotateSpheres(twoPasses, view, WorkerBand{band, 2, 0});
    ProjectSpheres(twoPasses, view, settings, WorkerBand{band, 2, 0});
    RotateAndProjectSpheres(onePass, view, settings, WorkerBand{band, 2, 0});
  }
  int32_t culled = 0;
  for (int32_t i = 0; i < kCount; ++i) {
    const ViewSphere& a = twoPasses.viewSpheres[i];
    const ViewSphere& b = onePass.viewSpheres[i];
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << i;
    culled += a.screenRadius == 0;
  }
  EXPECT_GT(culled, 10);
  EXPECT_LT(culled, kCount - 10);
}

}  // namespace
