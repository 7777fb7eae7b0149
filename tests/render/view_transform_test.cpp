#include "render/view_transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "packing/sphere_list.h"

namespace {

// A sphere list holding the given centres, with recognisable screen values in every record.
void FillCentres(SphereList& spheres, const float (*centres)[3], int32_t count) {
  ASSERT_TRUE(ReserveSpheres(spheres, count));
  spheres.sphereCount = count;
  for (int32_t i = 0; i < count; ++i) {
    for (int axis = 0; axis < 3; ++axis) spheres.centres[3 * i + axis] = centres[i][axis];
    ViewSphere& sphere = spheres.viewSpheres[i];
    sphere = ViewSphere{};
    sphere.screenX = 11;
    sphere.screenY = 12;
    sphere.screenRadius = 13;
    sphere.radius = 0.25f;
    sphere.colourIndex = 7;
  }
}

ViewState ViewAt(float elevation, float azimuth, float roll) {
  ViewState view;
  view.viewElevation = elevation;
  view.viewAzimuth = azimuth;
  view.viewRoll = roll;
  BuildViewRotation(view);
  return view;
}

TEST(ViewTransformTest, QuarterTurnsMoveTheAxesWhereExpected) {
  // Each angle alone, by a quarter turn, applied to the three unit axes. Columns: the view
  // coordinates (viewX, viewY, viewDepth) of the model's x, y and z axes.
  struct Case {
    float elevation, azimuth, roll;
    float x[3], y[3], z[3];
  };
  const Case cases[] = {
      // Start-up view: z points at the viewer, image rows grow with y.
      {90, 0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      // Looking along +y: x stays across, z goes up the image.
      {0, 0, 0, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      // Azimuth turns the model about z: x goes into the screen, y across.
      {0, 90, 0, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
      // Roll turns the image in its own plane.
      {0, 0, 90, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
  };
  const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const Case& c : cases) {
    SphereList spheres;
    FillCentres(spheres, axes, 3);
    RotateSpheres(spheres, ViewAt(c.elevation, c.azimuth, c.roll), WorkerBand{});
    const float* expected[3] = {c.x, c.y, c.z};
    for (int i = 0; i < 3; ++i) {
      const ViewSphere& s = spheres.viewSpheres[i];
      EXPECT_NEAR(s.viewX, expected[i][0], 1e-6) << c.elevation << c.azimuth << c.roll << i;
      EXPECT_NEAR(s.viewY, expected[i][1], 1e-6) << c.elevation << c.azimuth << c.roll << i;
      EXPECT_NEAR(s.viewDepth, expected[i][2], 1e-6) << c.elevation << c.azimuth << c.roll << i;
    }
  }
}

TEST(ViewTransformTest, RotationKeepsLengthsAndWritesOnlyTheViewCentre) {
  const float centres[5][3] = {
      {0.3f, -0.2f, 0.5f}, {-0.7f, 0.1f, 0.05f}, {0, 0, 0}, {0.1f, 0.9f, -0.3f}, {0.5f, 0.5f, 0.5f}};
  SphereList spheres;
  FillCentres(spheres, centres, 5);
  const ViewState view = ViewAt(30, 312, 17);
  // Two bands cover the list between them: [0, 2) and [2, 5).
  RotateSpheres(spheres, view, WorkerBand{0, 2, 0});
  EXPECT_EQ(spheres.viewSpheres[2].viewX, 0);
  EXPECT_EQ(spheres.viewSpheres[3].viewDepth, 0) << "band 0 must stop at its end";
  RotateSpheres(spheres, view, WorkerBand{1, 2, 0});
  for (int i = 0; i < 5; ++i) {
    const ViewSphere& s = spheres.viewSpheres[i];
    const double before = std::hypot(centres[i][0], centres[i][1], centres[i][2]);
    EXPECT_NEAR(std::hypot(s.viewX, s.viewY, s.viewDepth), before, 1e-6) << i;
    EXPECT_EQ(s.screenX, 11);
    EXPECT_EQ(s.screenY, 12);
    EXPECT_EQ(s.screenRadius, 13);
    EXPECT_EQ(s.radius, 0.25f);
    EXPECT_EQ(s.colourIndex, 7);
  }
  // The one non-trivial view the program opens with, checked against the composition of the
  // three rotations in double precision.
  const double a = 312 * M_PI / 180, e = 30 * M_PI / 180, r = 17 * M_PI / 180;
  const double x = centres[0][0], y = centres[0][1], z = centres[0][2];
  const double u = x * std::cos(a) + y * std::sin(a), v = y * std::cos(a) - x * std::sin(a);
  const double w = v * std::sin(e) + z * std::cos(e);
  EXPECT_NEAR(spheres.viewSpheres[0].viewDepth, v * std::cos(e) - z * std::sin(e), 1e-6);
  EXPECT_NEAR(spheres.viewSpheres[0].viewX, u * std::cos(r) + w * std::sin(r), 1e-6);
  EXPECT_NEAR(spheres.viewSpheres[0].viewY, w * std::cos(r) - u * std::sin(r), 1e-6);
}

TEST(ViewTransformTest, SpinAndEyeShiftWrapTheAzimuth) {
  struct Case {
    float azimuth;
    float delta;  // 0: a spin step
    float expected;
  };
  const Case cases[] = {
      {0.2f, 0, 359.7f},     {10, 0, 9.5f},         {0.5f, 0, 0},  // exactly 0 stays 0
      {359.5f, 0.9f, 0.4f},  {0.2f, -0.45f, 359.75f}, {100, 0.45f, 100.45f},
      {100, -0.9f, 99.1f},   {719.9f, 0.2f, 0.1f},     {-400, -0.5f, 319.5f},
  };
  for (const Case& c : cases) {
    ViewState view;
    view.viewAzimuth = c.azimuth;
    if (c.delta == 0) {
      SpinStep(view);
    } else {
      ShiftEye(view, c.delta);
    }
    EXPECT_NEAR(view.viewAzimuth, c.expected, 1e-4) << c.azimuth << " " << c.delta;
  }

  // A spin step rebuilds the rotation; an eye shift leaves it for the caller.
  ViewState view = ViewAt(90, 0.2f, 0);
  SpinStep(view);
  EXPECT_NEAR(view.viewRotation.cosAzimuth, std::cos(359.7 * M_PI / 180), 1e-6);
  EXPECT_NEAR(view.viewRotation.sinAzimuth, std::sin(359.7 * M_PI / 180), 1e-6);
  const ViewRotation before = view.viewRotation;
  ShiftEye(view, 0.45f);
  EXPECT_EQ(view.viewRotation.sinAzimuth, before.sinAzimuth);
}

TEST(ViewTransformTest, BuildViewRotationUsesTheSinglePrecisionFactor) {
  const ViewState view = ViewAt(30, 312, 0);
  const float radians = 30 * 0.017453292f;
  EXPECT_EQ(view.viewRotation.sinElevation, static_cast<float>(std::sin(double{radians})));
  EXPECT_EQ(view.viewRotation.cosElevation, static_cast<float>(std::cos(double{radians})));
  EXPECT_EQ(view.viewRotation.sinRoll, 0.0f);
  EXPECT_EQ(view.viewRotation.cosRoll, 1.0f);
  EXPECT_NEAR(view.viewRotation.sinAzimuth, -0.7431448, 1e-6);
}

}  // namespace
