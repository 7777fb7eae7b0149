/*
 * Checks the three functions that derive shading values in RenderSettings from user settings: the
 * specular power table, the light vectors and the background level. Each test fills a
 * RenderSettings, calls one function and reads the derived fields back, so no scene or raster is
 * needed.
 */
#include "render/render_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

TEST(SpecularTable, PowerOfTheIndexAndPeak) {
  auto settings = std::make_unique<RenderSettings>();
  BuildSpecularTable(*settings, 0.2f, 50);
  const RenderSettings& g = *settings;
  EXPECT_EQ(g.specularTable[0], 0.0f);
  EXPECT_FLOAT_EQ(g.specularTable[1024], 0.2f);
  EXPECT_NEAR(g.specularTable[512] / (0.2 * std::pow(0.5, 50)), 1.0, 1e-6);
  // Index 1024 stands for a base of 1, and entries beyond it keep growing instead of clamping:
  // 1539 / 1024 is about 1.503, and 0.2 x 1.503^50 is about 1.4e8.
  EXPECT_NEAR(g.specularTable[1539] / 1.4e8, 1.0, 0.05);
  EXPECT_GT(g.specularTable[1025], g.specularTable[1024]);
  // The peak is specular times shininess, 0.2 x 50, and is separate from the table entry at 1024.
  EXPECT_FLOAT_EQ(g.specularPeak, 10.0f);

  BuildSpecularTable(*settings, 0.5f, 4);
  EXPECT_FLOAT_EQ(g.specularTable[768], 0.5f * 0.75f * 0.75f * 0.75f * 0.75f);
  EXPECT_FLOAT_EQ(g.specularPeak, 2.0f);
}

TEST(LightVectors, EightDefaultLights) {
  RenderSettings settings;
  settings.lastLightIndex = 7;
  ComputeLightVectors(settings);
  // Columns 0 to 2 are the unit direction, 3 to 5 the half vector at length 1024. Light 3 shows
  // the relation: (0.8660, 0, 2 x 0.5) has length 1.323, and scaling by 1024 / 1.323 gives (670.4,
  // 0, 774.1).
  const float expected[8][6] = {
      {0.3214f, 0.3830f, 0.8660f, 182.6f, 217.6f, 983.8f},
      {-0.3214f, 0.5567f, 0.7660f, -198.1f, 343.1f, 944.3f},
      {0, 0.9397f, 0.3420f, 0, 827.9f, 602.6f},
      {0.8660f, 0, 0.5f, 670.4f, 0, 774.1f},
      {-0.7071f, 0, 0.7071f, -457.9f, 0, 915.9f},
      {-0.4698f, -0.8138f, 0.3420f, -413.9f, -717.0f, 602.6f},
      {0.0670f, 0.2500f, 0.9659f, 35.2f, 131.3f, 1014.9f},
      {0.4967f, 0.7094f, 0.5f, 384.5f, 549.1f, 774.1f},
  };
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(settings.lightDir[i][k], expected[i][k], 6e-5) << "light " << i << " dir " << k;
      // The tolerance covers the table's rounding to one decimal.
      EXPECT_NEAR(settings.lightHalf[i][k], expected[i][3 + k], 0.06)
          << "light " << i << " half " << k;
    }
  }
  EXPECT_EQ(settings.lightsReady, 1);
}

TEST(LightVectors, PolarAbove88SwitchesOffAndUnusedLightsKeepTheirVectors) {
  RenderSettings settings;
  settings.lastLightIndex = 1;
  // 88 is the last polar angle that still lights: cos 88 degrees = 0.0349, checked below as the z
  // component.
  settings.lightPolar[0] = 88;
  settings.lightPolar[1] = 89;
  settings.lightDir[1][0] = settings.lightHalf[1][2] = 5;  // stale values must be cleared
  settings.lightDir[2][0] = 7;                             // light 2 is not in use
  ComputeLightVectors(settings);
  EXPECT_NEAR(settings.lightDir[0][2], 0.0349, 1e-4);
  EXPECT_GT(settings.lightHalf[0][2], 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(settings.lightDir[1][k], 0.0f);
    EXPECT_EQ(settings.lightHalf[1][k], 0.0f);
  }
  EXPECT_EQ(settings.lightDir[2][0], 7.0f);

  settings.lastLightIndex = -1;  // no light at all: nothing to compute, nothing to break
  // Cleared because the call above already set it.
  settings.lightsReady = 0;
  ComputeLightVectors(settings);
  EXPECT_EQ(settings.lightsReady, 1);
}

TEST(BackgroundLevel, ClampsAndScales) {
  const struct {
    int level;
    int clamped;
    float intensity;
    int level1020;
  } cases[] = {{-5, 0, 0.0f, 0},          {300, 255, 1.0f, 1020},
               {15, 15, 15 / 255.0f, 60}, {128, 128, 128 / 255.0f, 512},
               {0, 0, 0.0f, 0},           {255, 255, 1.0f, 1020}};
  for (const auto& c : cases) {
    RenderSettings settings;
    // 77 matches no case's input or clamped level, so a write to this field would show.
    settings.backgroundLevel = 77;
    EXPECT_EQ(SetBackgroundLevel(settings, c.level), c.clamped) << c.level;
    EXPECT_FLOAT_EQ(settings.backgroundIntensity, c.intensity) << c.level;
    EXPECT_EQ(settings.backgroundLevel1020, c.level1020) << c.level;
    EXPECT_EQ(settings.backgroundLevel, 77) << "the caller stores the setting";
  }
}

}  // namespace
