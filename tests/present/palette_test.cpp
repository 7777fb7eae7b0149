#include "present/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/present/test_frame.h"

namespace {

// Keys from 8-bit components (multiples of 8).
int32_t Key(int32_t red, int32_t green, int32_t blue) {
  return (red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10);
}

class MedianCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsurePaletteTables(palette);
    std::memset(palette.colourIndexTable.get(), 0, sizeof(uint32_t) * kColourKeys);
  }
  uint32_t& Count(int32_t key) { return palette.colourIndexTable[key]; }
  void ExpectColour(int32_t number, int32_t red, int32_t green, int32_t blue) {
    EXPECT_EQ(palette.frameColours[number][0], red) << "colour " << number;
    EXPECT_EQ(palette.frameColours[number][1], green) << "colour " << number;
    EXPECT_EQ(palette.frameColours[number][2], blue) << "colour " << number;
  }
  FramePalette palette;
};

TEST_F(MedianCutTest, OneBoxIsThePixelWeightedMean) {
  Count(Key(0, 16, 0)) = 3;
  Count(Key(248, 16, 0)) = 1;
  EXPECT_EQ(MedianCut(palette, 1), 1);
  ExpectColour(0, 62, 16, 0);  // (3 x 0 + 248) / 4, truncated
  EXPECT_EQ(palette.colourIndexTable[Key(248, 16, 0)], 0);
}

// Four keys along red, one pixel each: the first split halves them, the second splits the
// lower half (equal depth, lower number) and its upper part becomes box 2.
TEST_F(MedianCutTest, SplitOrderAndNumbering) {
  for (int32_t red : {0, 8, 16, 24}) Count(Key(red, 0, 0)) = 1;
  EXPECT_EQ(MedianCut(palette, 3), 3);
  ExpectColour(0, 0, 0, 0);
  ExpectColour(1, 20, 0, 0);
  ExpectColour(2, 8, 0, 0);
  EXPECT_EQ(palette.colourIndexTable[Key(0, 0, 0)], 0);
  EXPECT_EQ(palette.colourIndexTable[Key(8, 0, 0)], 2);
  EXPECT_EQ(palette.colourIndexTable[Key(16, 0, 0)], 1);
  EXPECT_EQ(palette.colourIndexTable[Key(24, 0, 0)], 1);
}

// Red and blue extents are equal: blue is split. Along red the split would pair black with
// blue instead.
TEST_F(MedianCutTest, BlueWinsEqualExtents) {
  Count(Key(0, 0, 0)) = 1;
  Count(Key(248, 0, 0)) = 1;
  Count(Key(0, 0, 248)) = 2;
  EXPECT_EQ(MedianCut(palette, 2), 2);
  ExpectColour(0, 124, 0, 0);
  ExpectColour(1, 0, 0, 248);
}

TEST_F(MedianCutTest, NothingCountedGivesNoColours) { EXPECT_EQ(MedianCut(palette, 118), 0); }

class FramePaletteTest : public ::testing::Test {
 protected:
  std::unique_ptr<GammaTables> gamma = LinearGamma();
  FramePalette palette;
};

// One flat colour is one key, which is never split; full white shows as 248.
TEST_F(FramePaletteTest, FlatWhiteIsOneColour) {
  TestFrame t(6, 4, 8);
  t.Fill(4080, 4080, 4080);
  EXPECT_EQ(BuildFramePalette(palette, t.frame, *gamma, 1, 1), 1);
  EXPECT_EQ(palette.entryCount, 129);
  EXPECT_EQ(palette.entries[10].red, 248);
  EXPECT_EQ(palette.entries[10].green, 248);
  EXPECT_EQ(palette.entries[10].blue, 248);
  EXPECT_EQ(palette.entries[10].flags, kPaletteReserved);
  EXPECT_EQ(palette.entries[9].flags, kPaletteExplicit);
  EXPECT_EQ(PalettePixel(palette, ColourKey(1020, 1020, 1020), 1), 10);
  EXPECT_EQ(PalettePixel(palette, ColourKey(1020, 1020, 1020), 0), 128);
}

// Many distinct keys give exactly 118 colours; the palette then has all 246 entries, and every
// pixel's key maps to a colour within the bank.
TEST_F(FramePaletteTest, ManyColoursFillTheBank) {
  TestFrame t(64, 64, 8);
  t.FillNoise(3);
  EXPECT_EQ(BuildFramePalette(palette, t.frame, *gamma, 1, 0), 118);
  EXPECT_EQ(palette.entryCount, 246);
  for (int32_t r = 0; r < 64; ++r) {
    for (int32_t c = 0; c < 64; ++c) {
      const uint16_t* s = t.Pixel(c, r);
      const int32_t key = ColourKey(gamma->gammaLevel4[s[0]], gamma->gammaLevel4[s[1]],
                                    gamma->gammaLevel4[s[2]]);
      ASSERT_LT(palette.colourIndexTable[key], 118);
      // The key lies in the bounds of the box it was averaged in, and so does its colour.
      const ColourBox& box = palette.boxes[palette.colourIndexTable[key]];
      const uint8_t* colour = palette.frameColours[palette.colourIndexTable[key]];
      EXPECT_TRUE(box.minRed <= KeyRed(key) && KeyRed(key) <= box.maxRed) << key;
      EXPECT_TRUE(box.minGreen <= KeyGreen(key) && KeyGreen(key) <= box.maxGreen) << key;
      EXPECT_TRUE(box.minBlue <= KeyBlue(key) && KeyBlue(key) <= box.maxBlue) << key;
      EXPECT_TRUE(box.minRed <= colour[0] && colour[0] <= box.maxRed) << key;
      EXPECT_TRUE(box.minGreen <= colour[1] && colour[1] <= box.maxGreen) << key;
      EXPECT_TRUE(box.minBlue <= colour[2] && colour[2] <= box.maxBlue) << key;
    }
  }
}

// The two banks alternate; the bank not written keeps the previous frame's colours.
TEST_F(FramePaletteTest, BanksKeepEachOthersColours) {
  TestFrame t(4, 4, 8);
  t.Fill(4080, 0, 0);
  BuildFramePalette(palette, t.frame, *gamma, 1, 1);
  t.Fill(0, 0, 4080);
  BuildFramePalette(palette, t.frame, *gamma, 1, 0);
  EXPECT_EQ(palette.entries[10].red, 248);
  EXPECT_EQ(palette.entries[10].blue, 0);
  EXPECT_EQ(palette.entries[128].red, 0);
  EXPECT_EQ(palette.entries[128].blue, 248);
  EXPECT_EQ(palette.entryCount, 129);
}

// A key may cover a whole large frame. Counts of 65536 pixels and more (a multiple of 65536
// among them: 1024 x 768) are whole counts: the key keeps its own colour, and a box weighs its
// pixels as they are.
TEST_F(FramePaletteTest, LargeCountsKeepTheirKeys) {
  struct Case {
    int32_t width, height;
    int32_t patchRows;  // rows of a second colour at the top of the frame
  } cases[] = {{256, 256, 0}, {600, 500, 0}, {1024, 768, 0}, {600, 600, 100}, {512, 256, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.patchRows);
    TestFrame t(c.width, c.height, 8);
    t.Fill(900, 900, 900);  // level 225: the key of 8-bit grey 56
    for (int32_t r = c.height - c.patchRows; r < c.height; ++r) {
      for (int32_t x = 0; x < c.width; ++x) t.Set(x, r, 4080, 0, 0);
    }
    const int64_t greyPixels = int64_t{c.width} * (c.height - c.patchRows);
    const int64_t patchPixels = int64_t{c.width} * c.patchRows;
    const int32_t colours = c.patchRows > 0 ? 2 : 1;
    ASSERT_EQ(BuildFramePalette(palette, t.frame, *gamma, 1, 1), colours);

    const int32_t grey = palette.colourIndexTable[ColourKey(225, 225, 225)];
    ASSERT_LT(grey, colours);
    EXPECT_EQ(palette.boxes[grey].count, greyPixels);
    EXPECT_EQ(palette.entries[10 + grey].red, 56);
    EXPECT_EQ(palette.entries[10 + grey].green, 56);
    EXPECT_EQ(palette.entries[10 + grey].blue, 56);
    if (c.patchRows > 0) {
      const int32_t red = palette.colourIndexTable[ColourKey(1020, 0, 0)];
      EXPECT_EQ(red, 1 - grey);
      EXPECT_EQ(palette.boxes[red].count, patchPixels);
      EXPECT_EQ(palette.entries[10 + red].red, 248);
      EXPECT_EQ(palette.entries[10 + red].green, 0);
    }
  }
}

}  // namespace
