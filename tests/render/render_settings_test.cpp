#include "render/render_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct Tables {
  RenderSettings settings;
  std::unique_ptr<GammaTables> tables = std::make_unique<GammaTables>();
};

TEST(GammaTables, ReferenceLevelsAtGamma17) {
  Tables t;
  BuildGammaTables(t.settings, *t.tables, 1.7f);
  const struct {
    int index;
    int level16;
  } cases16[] = {{1, 13}, {100, 203}, {1000, 789}, {4080, 1805}, {8160, 2713}, {16319, 4079}};
  for (const auto& c : cases16) EXPECT_EQ(t.tables->gammaLevel16[c.index], c.level16) << c.index;
  const struct {
    int index;
    int level4;
  } cases4[] = {{1, 7}, {60, 85}, {1020, 451}, {2040, 678}, {4079, 1019}};
  for (const auto& c : cases4) EXPECT_EQ(t.tables->gammaLevel4[c.index], c.level4) << c.index;
  EXPECT_EQ(t.tables->gamma, double{1.7f});
}

TEST(GammaTables, EndsSaturateAndLinearGammaQuartersTheLevel) {
  Tables t;
  BuildGammaTables(t.settings, *t.tables, 1.0f);
  const GammaTables& g = *t.tables;
  EXPECT_EQ(g.gammaLevel16[0], 0);
  EXPECT_EQ(g.gammaLevel4[0], 0);
  EXPECT_EQ(g.gammaLevel16[4080], 1020);
  EXPECT_EQ(g.gammaLevel4[240], 59);
  for (int i = 0; i < 16320; ++i) {
    ASSERT_LE(std::abs(g.gammaLevel16[i] - i / 4), 1) << i;
  }
  for (int i = 16320; i < kGammaLevel16Size; ++i) ASSERT_EQ(g.gammaLevel16[i], 4080) << i;
  for (int j = 4080; j < kGammaLevel4Size; ++j) ASSERT_EQ(g.gammaLevel4[j], 1020) << j;
  for (int k = 0; k < kGammaLevel4Size; ++k) ASSERT_EQ(g.gammaLevel8[k], g.gammaLevel4[k] / 4) << k;
}

TEST(SpecularTable, PowerOfTheIndexAndPeak) {
  Tables t;
  BuildSpecularTable(*t.tables, 0.2f, 50);
  const GammaTables& g = *t.tables;
  EXPECT_EQ(g.specularTable[0], 0.0f);
  EXPECT_FLOAT_EQ(g.specularTable[1024], 0.2f);
  EXPECT_NEAR(g.specularTable[512] / (0.2 * std::pow(0.5, 50)), 1.0, 1e-6);
  EXPECT_NEAR(g.specularTable[1539] / 1.4e8, 1.0, 0.05);
  EXPECT_GT(g.specularTable[1025], g.specularTable[1024]);
  EXPECT_FLOAT_EQ(g.specularPeak, 10.0f);

  BuildSpecularTable(*t.tables, 0.5f, 4);
  EXPECT_FLOAT_EQ(g.specularTable[768], 0.5f * 0.75f * 0.75f * 0.75f * 0.75f);
  EXPECT_FLOAT_EQ(g.specularPeak, 2.0f);
}

TEST(LightVectors, EightDefaultLights) {
  RenderSettings settings;
  settings.lastLightIndex = 7;
  ComputeLightVectors(settings);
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
      EXPECT_NEAR(settings.lightHalf[i][k], expected[i][3 + k], 0.06)
          << "light " << i << " half " << k;
    }
  }
  EXPECT_EQ(settings.lightsReady, 1);
}

TEST(LightVectors, PolarAbove88SwitchesOffAndUnusedLightsKeepTheirVectors) {
  RenderSettings settings;
  settings.lastLightIndex = 1;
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
    settings.backgroundLevel = 77;
    EXPECT_EQ(SetBackgroundLevel(settings, c.level), c.clamped) << c.level;
    EXPECT_FLOAT_EQ(settings.backgroundIntensity, c.intensity) << c.level;
    EXPECT_EQ(settings.backgroundLevel1020, c.level1020) << c.level;
    EXPECT_EQ(settings.backgroundLevel, 77) << "the caller stores the setting";
  }
}

TEST(BackgroundLevel, PaneBrushGreyFollowsGamma) {
  const struct {
    float gamma;
    int level;
    int grey;
  } cases[] = {{1.7f, 15, 48}, {1.7f, 128, 170}, {1.7f, 255, 255},
               {1.0f, 15, 14}, {1.0f, 128, 128}, {1.0f, 0, 0}};
  for (const auto& c : cases) {
    Tables t;
    BuildGammaTables(t.settings, *t.tables, c.gamma);
    EXPECT_EQ(PaneBrushGrey(*t.tables, c.level), c.grey) << c.gamma << " " << c.level;
  }
}

TEST(BackgroundLevel, RebuildingGammaKeepsEveryLevel) {
  Tables t;
  for (int level = 0; level <= 255; ++level) {
    SetBackgroundLevel(t.settings, level);
    const float intensity = t.settings.backgroundIntensity;
    EXPECT_EQ(BuildGammaTables(t.settings, *t.tables, 2.2f), level);
    EXPECT_EQ(t.settings.backgroundIntensity, intensity) << level;
    EXPECT_EQ(t.settings.backgroundLevel1020, 4 * level) << level;
  }
}

}  // namespace
