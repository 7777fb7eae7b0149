#include "session/light_disc_logic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Pixels per dialog unit of two common dialog fonts.
constexpr float kUnitsX[] = {2.0f, 1.5f};
constexpr float kUnitsY[] = {2.0f, 1.625f};

TEST(AimLight, ClicksAroundTheDisc) {
  struct Case {
    const char* what;
    double x, y;  // dialog units, y down
    int32_t azimuth, polar;
  } cases[] = {
      {"centre", 60, 60, 0, 0},
      {"right on the rim", 111, 60, 90, 90},
      {"right just inside the rim", 110.996, 60, 90, 89},
      {"right, a quarter of the sine", 85.5, 60, 90, 30},
      {"box corner", 6, 6, -45, 80},
      {"straight above", 60, 30, 0, 36},
      {"straight below", 60, 90, 180, 36},
      {"straight left", 30, 60, 270, 36},
      {"up and left", 40, 40, -45, 33},
      {"down and right", 80, 80, 135, 33},
      {"down and left", 40, 80, 225, 33},
      {"beyond the rim", 60, 115, 180, 80},
  };
  for (int u = 0; u < 2; ++u) {
    for (const Case& c : cases) {
      // Integer pixels cannot hit every dialog-unit point: use the largest units that do.
      const int32_t mx = static_cast<int32_t>(std::lround(c.x * kUnitsX[u]));
      const int32_t my = static_cast<int32_t>(std::lround(c.y * kUnitsY[u]));
      if (std::abs(mx - c.x * kUnitsX[u]) > 1e-9 || std::abs(my - c.y * kUnitsY[u]) > 1e-9)
        continue;
      const LightAngles angles = AimLight(mx, my, kUnitsX[u], kUnitsY[u]);
      EXPECT_EQ(angles.azimuth, c.azimuth) << c.what << " units " << kUnitsX[u];
      EXPECT_EQ(angles.polar, c.polar) << c.what << " units " << kUnitsX[u];
    }
  }
}

TEST(AimLight, RimDistancesInFractionalUnits) {
  // 1000 pixels per unit put the click anywhere on the horizontal through the centre.
  struct Case {
    double distance;
    int32_t polar;
  } cases[] = {{50.99, 88}, {50.993, 89}, {50.999, 89}, {51.0, 90}, {51.001, 80}, {0.05, 0}};
  for (const Case& c : cases) {
    const int32_t mx = static_cast<int32_t>(std::lround((60 + c.distance) * 1000));
    const LightAngles angles = AimLight(mx, 60000, 1000.0f, 1000.0f);
    EXPECT_EQ(angles.polar, c.polar) << c.distance;
    EXPECT_EQ(angles.azimuth, c.distance < 0.1 ? 0 : 90) << c.distance;
  }
}

TEST(AimBox, FivePixelsAroundTheDiscBox) {
  // 2 pixels per unit: the box is 12 .. 228, widened to 7 .. 233.
  struct Case {
    int32_t x, y;
    bool inside;
  } cases[] = {{7, 7, true},      {233, 233, true}, {6, 100, false}, {100, 234, false},
               {234, 100, false}, {100, 6, false},  {120, 120, true}};
  for (const Case& c : cases)
    EXPECT_EQ(InAimBox(c.x, c.y, 2.0f, 2.0f), c.inside) << c.x << "," << c.y;
  // Non-integer units truncate each end: trunc(6 x 1.625) = 9, trunc(114 x 1.625) = 185.
  EXPECT_TRUE(InAimBox(4, 190, 1.625f, 1.625f));
  EXPECT_FALSE(InAimBox(3, 100, 1.625f, 1.625f));
  EXPECT_FALSE(InAimBox(100, 191, 1.625f, 1.625f));
}

TEST(LightMarker, CompassPositionsOnTheDisc) {
  // polar 60: trunc(50 x sin 60) = 43 units from the centre.
  struct Case {
    int32_t azimuth, polar;
    double x, y;
  } cases[] = {{0, 0, 60, 60},    {123, 0, 60, 60},   {0, 60, 60, 17},
               {90, 60, 103, 60}, {180, 60, 60, 103}, {270, 60, 17, 60}};
  for (const Case& c : cases) {
    const DiscPoint p = LightMarkerCentre(c.azimuth, c.polar);
    EXPECT_NEAR(p.x, c.x, 1e-5) << c.azimuth << "/" << c.polar;
    EXPECT_NEAR(p.y, c.y, 1e-5) << c.azimuth << "/" << c.polar;
  }
  // Aiming at a marker's spot points the light back the same way.
  for (int32_t azimuth = -80; azimuth < 270; azimuth += 37) {
    const DiscPoint p = LightMarkerCentre(azimuth, 45);
    const LightAngles angles =
        AimLight(static_cast<int32_t>(std::lround(p.x * 1000)),
                 static_cast<int32_t>(std::lround(p.y * 1000)), 1000.0f, 1000.0f);
    EXPECT_NEAR(angles.azimuth, azimuth, 1) << azimuth;
    EXPECT_NEAR(angles.polar, 43, 1) << azimuth;  // trunc(50 sin 45) = 35 units: asin(35 / 51)
  }
}

TEST(LightCount, ScaleFollowsTheCount) {
  struct Case {
    int32_t count, lastIndex;
    float scale;
  } cases[] = {{1, 0, 1.0f}, {2, 1, 0.5f}, {8, 7, 0.125f}, {0, 0, 1.0f}, {9, 7, 0.125f}};
  for (const Case& c : cases) {
    RenderSettings settings;
    SetLightCount(settings, c.count);
    EXPECT_EQ(settings.lastLightIndex, c.lastIndex) << c.count;
    EXPECT_EQ(settings.lightScale, c.scale) << c.count;
  }
}

}  // namespace
