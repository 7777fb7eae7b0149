/*
 * Checks the conversion of render settings and gamma to whole-number bar positions and back, the
 * gamma status text, and the test chart drawn into the colour buffer. The position tests go from
 * settings to positions, and the first also writes them back. The chart tests share a fixture:
 * Size must run first to allocate the buffer and fill it with a marker value, then patches are
 * drawn, and the buffer is compared value by value with an independent formula or with the marker.
 */
#include "session/colour_options_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/view_state.h"

namespace {

// Coefficients are cut down to whole hundredths, not rounded, so one a hair under 0.70 opens at
// 69. Gamma 1.7 opens at 170.
TEST(ColourPositions, StartSettingsAndTheirWriteBack) {
  RenderSettings settings;
  GammaTables tables;
  tables.gamma = 1.7;
  const ColourPositions positions = ColourPositionsFrom(settings, tables);
  EXPECT_EQ(positions.value[kColourGamma], 170);
  EXPECT_EQ(positions.value[kColourAmbient], 3);
  EXPECT_EQ(positions.value[kColourDiffuse], 69);
  EXPECT_EQ(positions.value[kColourSpecular], 20);
  EXPECT_EQ(positions.value[kColourShininess], 50);
  EXPECT_EQ(positions.value[kColourHue], 0);

  // Any move writes all bars back: the truncated start coefficients become 0.03 and 0.69.
  ApplyColourPositions(positions, settings);
  EXPECT_EQ(settings.ambient, 0.03f);
  EXPECT_EQ(settings.diffuse, 0.69f);
  EXPECT_EQ(settings.specular, 0.2f);
  EXPECT_EQ(settings.shininess, 50);
  EXPECT_EQ(settings.hue, 0);
}

// Each bar clamps to its own range: coefficients 1 to 99, gamma 90 to 250, shininess 4 to 99, hue
// 0 to 360. A NaN coefficient opens at the low end, 1, and an infinite gamma at the top, 250.
TEST(ColourPositions, SettingsOutsideTheBarsOpenAtTheirEnds) {
  struct Case {
    float coefficient;
    double gamma;
    int32_t shininess, hue;
    int32_t coefficientPosition, gammaPosition, shininessPosition, huePosition;
  } cases[] = {
      {5.0f, 0.5, 1, -20, 99, 90, 4, 0},
      {-1.0f, 3.0, 500, 400, 1, 250, 99, 360},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<double>::infinity(), 4, 360, 1,
       250, 4, 360},
      {1e30f, -1e300, 99, 0, 99, 90, 99, 0},
  };
  for (const Case& c : cases) {
    RenderSettings settings;
    settings.ambient = settings.diffuse = settings.specular = c.coefficient;
    settings.shininess = c.shininess;
    settings.hue = c.hue;
    GammaTables tables;
    tables.gamma = c.gamma;
    const ColourPositions positions = ColourPositionsFrom(settings, tables);
    EXPECT_EQ(positions.value[kColourAmbient], c.coefficientPosition) << c.coefficient;
    EXPECT_EQ(positions.value[kColourSpecular], c.coefficientPosition) << c.coefficient;
    EXPECT_EQ(positions.value[kColourGamma], c.gammaPosition) << c.gamma;
    EXPECT_EQ(positions.value[kColourShininess], c.shininessPosition) << c.shininess;
    EXPECT_EQ(positions.value[kColourHue], c.huePosition) << c.hue;
  }
}

// Gamma has to be rounded to its position, unlike the coefficients: position 105 gives 1.05f,
// which is slightly below 1.05, and truncation would reopen the bar at 104.
TEST(ColourPositions, EveryGammaTheBarSetsReopensAtItsPosition) {
  RenderSettings settings;
  for (int32_t position = 90; position <= 250; ++position) {
    GammaTables tables;
    BuildGammaTables(settings, tables, GammaForPosition(position));
    EXPECT_EQ(ColourPositionsFrom(settings, tables).value[kColourGamma], position);
  }
}

// The fraction keeps its leading zero: 105 must read 1.05, not 1.5.
TEST(GammaStatus, TwoDecimalsOfThePosition) {
  EXPECT_EQ(GammaStatusText(170), "gamma = 1.70");
  EXPECT_EQ(GammaStatusText(105), "gamma = 1.05");
  EXPECT_EQ(GammaStatusText(90), "gamma = 0.90");
  EXPECT_EQ(GammaStatusText(250), "gamma = 2.50");
  EXPECT_FLOAT_EQ(GammaForPosition(105), 1.05f);
  EXPECT_FLOAT_EQ(GammaForPosition(90), 0.9f);
}

// Level k lights 4k of the 16 cells in a 4 x 4 tile. With white at 4080 the mean is 1020k, the
// flat value around the dither: level 1 gives 4 x 4080 / 16 = 1020.
TEST(GammaChart, DitherHasTheMeanOfItsSurround) {
  for (int32_t level = 1; level <= 3; ++level) {
    int32_t white = 0;
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 0; column < 4; ++column) white += GammaDitherWhite(level, row, column);
    EXPECT_EQ(white, 4 * level) << level;  // a quarter, half, three quarters of 16
  }
  EXPECT_TRUE(GammaDitherWhite(1, 1, 1));
  EXPECT_FALSE(GammaDitherWhite(1, 1, 2));
  EXPECT_TRUE(GammaDitherWhite(2, 0, 1));
  EXPECT_FALSE(GammaDitherWhite(2, 1, 1));
  EXPECT_FALSE(GammaDitherWhite(3, 0, 0));
  EXPECT_TRUE(GammaDitherWhite(3, 0, 1));
}

class GammaChartFrame : public ::testing::Test {
 protected:
  // Differs from every value the chart writes (0, 1020, 2040, 3060, 4080), so a stray write shows
  // up.
  static constexpr uint16_t kUntouched = 7;

  // The buffers are prepared for twice the image size in each direction before the image geometry
  // is set. The fill comes last and covers the whole allocation, including values outside the
  // image.
  void Size(int32_t width, int32_t height) {
    SetRasterGeometry(frame_, width, height);
    bool reuse = false;
    PrepareFrameBuffers(frame_, view_, 2 * width, 2 * height, reuse);
    SetImageGeometry(frame_, width, height);
    std::fill(frame_.colourBuffer, frame_.colourBuffer + frame_.colourBufferValues, kUntouched);
  }
  uint16_t At(int32_t bufferRow, int32_t column, int32_t channel) const {
    return frame_.colourBuffer[int64_t{bufferRow} * frame_.colourRowPitch + 3 * column + channel];
  }
  // What the chart should leave at image row r, column c: patch k covers rows 64k .. 64k + 63.
  static uint16_t Expected(int32_t r, int32_t c) {
    // Row 80 is row 16 of the second patch, still flat 2040; row 81 is the first dithered one. The
    // dithered window is 32 rows by 64 columns.
    const int32_t level = r / 64 + 1, inPatch = r % 64;
    const bool dither = inPatch >= 17 && inPatch <= 48 && c >= 33 && c <= 96;
    if (!dither) return static_cast<uint16_t>(1020 * level);
    return GammaDitherWhite(level, r, c) ? 4080 : 0;
  }
  void DrawChart() {
    DrawGammaPatch(frame_, 0, 1);
    DrawGammaPatch(frame_, 64, 2);
    DrawGammaPatch(frame_, 128, 3);
  }

  ViewState view_;
  FrameBuffers frame_;
};

// Every row and column of the buffer is checked, so writes beyond the image also fail. At 200 x
// 150 the third patch is cut after 22 rows, 300 x 400 holds the whole 128 x 192 chart, and 50 x 30
// shows only part of the first patch.
TEST_F(GammaChartFrame, ThreePatchesTwoRowsUpClippedToTheImage) {
  struct Case {
    int32_t width, height;
  } cases[] = {{200, 150}, {300, 400}, {50, 30}, {1, 1}};
  for (const Case& size : cases) {
    Size(size.width, size.height);
    DrawChart();
    const int64_t rows = frame_.colourBufferValues / frame_.colourRowPitch;
    for (int32_t row = 0; row < rows; ++row) {
      const int32_t r = row - 2;  // image row shown in this buffer row
      for (int32_t c = 0; c < frame_.colourStride; ++c) {
        const bool drawn = r >= 0 && r < 192 && r < size.height && c < 128 && c < size.width;
        const uint16_t expected = drawn ? Expected(r, c) : kUntouched;
        for (int channel = 0; channel < 3; ++channel)
          ASSERT_EQ(At(row, c, channel), expected)
              << size.width << "x" << size.height << " row " << row << " column " << c;
      }
    }
  }
}

// Levels outside 1 to 3, a negative first row and a first row below the image must each leave the
// buffer as it was filled.
TEST_F(GammaChartFrame, NothingToDrawInto) {
  DrawGammaPatch(frame_, 0, 1);  // no colour buffer yet
  Size(100, 100);
  for (int32_t level : {0, 4, -1}) DrawGammaPatch(frame_, 0, level);
  DrawGammaPatch(frame_, -64, 1);
  DrawGammaPatch(frame_, 1000, 1);
  for (int64_t i = 0; i < frame_.colourBufferValues; ++i)
    ASSERT_EQ(frame_.colourBuffer[i], kUntouched) << i;
}

}  // namespace
