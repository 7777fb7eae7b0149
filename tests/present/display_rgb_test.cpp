#include "present/display_rgb.h"

#include <gtest/gtest.h>

#include "tests/present/test_frame.h"

namespace {

class DisplayRgbTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildColourTable(colours); }

  RgbImage Convert(TestFrame& t, const DisplayFormat& format) {
    const PresentContext context{*gamma, settings, colours, format, t.viewsAcross, 1, true};
    const PresentedImage image = PresentFrame(t.frame, *t.present, context);
    EXPECT_TRUE(image.converted);
    return DisplayImageToRgb(t.present->image, image.layout, format, t.present->palette, colours);
  }

  std::unique_ptr<GammaTables> gamma = LinearGamma();
  RenderSettings settings;
  ColourTable colours;
};

// Pure colours survive every format: full red at the bottom left, full blue at the top right,
// black elsewhere, and the picture comes out top row first.
TEST_F(DisplayRgbTest, EveryFormatShowsThePicture) {
  struct Case {
    DisplayFormat format;
    bool preview;
  };
  const Case cases[] = {
      {{32, 0, -1}, false}, {{24, 0, -1}, false}, {{16, 1, -1}, false}, {{16, 0, -1}, false},
      {{8, 0, 256}, false}, {{8, 0, 256}, true},  {{32, 0, -1}, true},
  };
  for (const Case& c : cases) {
    TestFrame t(6, 4, c.format.displayBits, c.preview);
    t.Fill(0, 0, 0);
    t.Set(0, 0, 4080, 0, 0);
    t.Set(t.width - 1, t.height - 1, 0, 0, 4080);
    const RgbImage rgb = Convert(t, c.format);
    ASSERT_EQ(rgb.width, 6);
    ASSERT_EQ(rgb.height, 4);
    auto px = [&](int32_t x, int32_t y) { return &rgb.pixels[3 * (static_cast<size_t>(y) * 6 + x)]; };
    const int32_t s = c.preview ? 2 : 1;
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 6; ++x) {
        const bool red = x < s && y >= 4 - s;
        const bool blue = x >= 6 - s && y < s;
        EXPECT_EQ(px(x, y)[0], red ? 255 - 7 * (c.format.displayBits == 8) : 0)
            << c.format.displayBits << " preview " << c.preview << " " << x << "," << y;
        EXPECT_EQ(px(x, y)[1], 0);
        EXPECT_EQ(px(x, y)[2], blue ? 255 - 7 * (c.format.displayBits == 8) : 0);
      }
    }
  }
}

TEST_F(DisplayRgbTest, SixteenColoursAndMonochrome) {
  TestFrame planar(4, 2, 4);
  planar.Fill(4080, 0, 0);
  planar.Set(3, 1, 2048, 2048, 2048);
  RgbImage rgb = Convert(planar, DisplayFormat{4, 0, 16});
  EXPECT_EQ(rgb.pixels[0], 255);  // colour 9: full red
  EXPECT_EQ(rgb.pixels[1], 0);
  EXPECT_EQ(rgb.pixels[2], 0);
  EXPECT_EQ(rgb.pixels[9], 128);  // colour 7: mid grey, top right
  EXPECT_EQ(rgb.pixels[11], 128);

  TestFrame mono(4, 2, 1);
  mono.Fill(16 * 67, 16 * 67, 16 * 67);  // checkerboard
  rgb = Convert(mono, DisplayFormat{1, 0, 2});
  // Top row is image row 1: white on even columns.
  EXPECT_EQ(rgb.pixels[0], 255);
  EXPECT_EQ(rgb.pixels[3], 0);
  EXPECT_EQ(rgb.pixels[3 * 4], 0);
  EXPECT_EQ(rgb.pixels[3 * 5], 255);
}

// The colour buffer through the gamma table only: mirrored rows, bytes gammaLevel4 >> 2.
TEST_F(DisplayRgbTest, ColourBufferWithoutDithering) {
  TestFrame t(3, 2, 16);
  t.Fill(8, 8, 8);  // 2 on the 1020 scale: byte 0, no dithering to lift it
  t.Set(0, 0, 4080, 2000, 16);
  const RgbImage rgb = ColourBufferToRgb(t.frame, *gamma, 1);
  ASSERT_EQ(rgb.width, 3);
  ASSERT_EQ(rgb.height, 2);
  EXPECT_EQ(rgb.pixels[9 + 0], 255);  // bottom row, first pixel
  EXPECT_EQ(rgb.pixels[9 + 1], 125);
  EXPECT_EQ(rgb.pixels[9 + 2], 1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rgb.pixels[i], 0) << i;
}

}  // namespace
