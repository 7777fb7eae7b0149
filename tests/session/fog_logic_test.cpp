/*
 * Checks how fog settings become the positions of four bars and are written back, and which fog
 * mode a click selects. Reading positions clamps them without touching the settings; applying them
 * writes all four, so a setting outside its bar changes even if only another bar was moved.
 */
#include "session/fog_logic.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The density bar counts ten-thousandths: 0.025 is position 250, and position 1 gives 0.0001. The
// start of 85 becomes 10 only on the write-back.
TEST(FogPositions, StartSettingsOpenInsideTheBarsAndAreWrittenBackWhole) {
  RenderSettings settings;
  const FogPositions positions = FogPositionsFrom(settings);
  EXPECT_EQ(positions.value[kFogDensityBar], 250);
  EXPECT_EQ(positions.value[kFogStartBar], 10);  // 85 lies beyond the bar
  EXPECT_EQ(positions.value[kFogCutoffBar], 10);
  EXPECT_EQ(positions.value[kFogColourBar], 15);
  EXPECT_EQ(settings.fogStart, 85.0f);  // opening changes nothing

  ApplyFogPositions(positions, settings);
  EXPECT_EQ(settings.fogStart, 10.0f);
  EXPECT_EQ(settings.fogDensity, 0.025f);
  EXPECT_EQ(settings.fogCutoff, 10.0f);
  EXPECT_EQ(settings.backgroundLevel, 15);

  FogPositions moved = positions;
  moved.value[kFogDensityBar] = 1;
  moved.value[kFogColourBar] = 255;
  ApplyFogPositions(moved, settings);
  EXPECT_FLOAT_EQ(settings.fogDensity, 0.0001f);
  EXPECT_EQ(settings.backgroundLevel, 255);
}

// The ranges are 1 to 500 for density, 0 to 10 for start, 1 to 100 for cutoff and 0 to 255 for the
// background level. NaN opens at the low end. Fractions are dropped: density 0.00999 is 99.9 steps
// and opens at 99.
TEST(FogPositions, SettingsOutsideTheBarsOpenAtTheirEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float density, start, cutoff;
    int32_t level;
    int32_t expected[kFogBarCount];
  } cases[] = {
      {0.0f, -3.0f, 0.5f, -1, {1, 0, 1, 0}},
      {1.0f, 1e30f, 1000.0f, 300, {500, 10, 100, 255}},
      {nan, nan, nan, 128, {1, 0, 1, 128}},
      {0.00999f, 5.9f, 99.9f, 0, {99, 5, 99, 0}},
  };
  for (const Case& c : cases) {
    RenderSettings settings;
    settings.fogDensity = c.density;
    settings.fogStart = c.start;
    settings.fogCutoff = c.cutoff;
    settings.backgroundLevel = c.level;
    const FogPositions positions = FogPositionsFrom(settings);
    for (int bar = 0; bar < kFogBarCount; ++bar)
      EXPECT_EQ(positions.value[bar], c.expected[bar]) << "bar " << bar << " density " << c.density;
  }
}

// Clicking a mode that was not checked selects it, and clicking the checked one gives kFogOff.
// Values that are no mode, such as 4 and -1, also give kFogOff.
TEST(FogMode, ClickingTheCheckedModeTurnsTheFogOff) {
  struct Case {
    int32_t mode;
    bool wasChecked;
    int32_t expected;
  } cases[] = {{kFogOff, false, kFogOff},
               {kFogOff, true, kFogOff},
               {kFogExp2, false, kFogExp2},
               {kFogExp2, true, kFogOff},
               {kFogLinear, false, kFogLinear},
               {kFogS, false, kFogS},
               {kFogS, true, kFogOff},
               {4, false, kFogOff},
               {-1, false, kFogOff}};
  for (const Case& c : cases)
    EXPECT_EQ(FogModeAfterClick(c.mode, c.wasChecked), c.expected) << c.mode << " " << c.wasChecked;
}

}  // namespace
