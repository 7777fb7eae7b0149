/*
 * Checks the gamma lookup tables and the background level that goes with them. Reference values
 * pin the curve at gamma 1.7, and gamma 1 shows its scale and its flat end. The background tests
 * then read a grey through built tables and rebuild them after setting each level.
 */
#include "present/gamma_tables.h"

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
  // Full scale is index 16320 for level 4080, so index 4080 gives 4080 x 0.25^(1/1.7) = 1805.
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
  // The float is widened exactly; the double literal 1.7 would differ.
  EXPECT_EQ(t.tables->gamma, double{1.7f});
}

TEST(GammaTables, EndsSaturateAndLinearGammaQuartersTheLevel) {
  Tables t;
  BuildGammaTables(t.settings, *t.tables, 1.0f);
  const GammaTables& g = *t.tables;
  EXPECT_EQ(g.gammaLevel16[0], 0);
  EXPECT_EQ(g.gammaLevel4[0], 0);
  EXPECT_EQ(g.gammaLevel16[4080], 1020);
  // 240 / 4 is 60, but the stored level is one lower, hence the tolerance of 1 below.
  EXPECT_EQ(g.gammaLevel4[240], 59);
  for (int i = 0; i < 16320; ++i) {
    ASSERT_LE(std::abs(g.gammaLevel16[i] - i / 4), 1) << i;
  }
  for (int i = 16320; i < kGammaLevel16Size; ++i) ASSERT_EQ(g.gammaLevel16[i], 4080) << i;
  for (int j = 4080; j < kGammaLevel4Size; ++j) ASSERT_EQ(g.gammaLevel4[j], 1020) << j;
  for (int k = 0; k < kGammaLevel4Size; ++k) ASSERT_EQ(g.gammaLevel8[k], g.gammaLevel4[k] / 4) << k;
}

TEST(BackgroundLevel, PaneBrushGreyFollowsGamma) {
  // At gamma 1, level 15 gives 14, in line with gammaLevel4[16 x 15] = 59 and 59 / 4 = 14.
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
    // Taken before the rebuild and compared exactly, so even a rounding drift in the stored
    // intensity fails.
    const float intensity = t.settings.backgroundIntensity;
    EXPECT_EQ(BuildGammaTables(t.settings, *t.tables, 2.2f), level);
    EXPECT_EQ(t.settings.backgroundIntensity, intensity) << level;
    EXPECT_EQ(t.settings.backgroundLevel1020, 4 * level) << level;
  }
}

}  // namespace
