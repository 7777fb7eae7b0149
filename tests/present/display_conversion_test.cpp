#include "present/display_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "packing/colour_schemes.h"
#include "tests/present/test_frame.h"

namespace {

class DisplayConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildColourTable(colours); }

  PresentContext Context(const DisplayFormat& format, int32_t threads = 1, int32_t across = 1,
                         bool sse2 = true) {
    return PresentContext{*gamma, settings, colours, format, across, threads, sse2};
  }

  PresentedImage Present(TestFrame& t, const DisplayFormat& format, int32_t threads = 1) {
    return PresentFrame(t.frame, *t.present, Context(format, threads, t.viewsAcross));
  }

  std::unique_ptr<GammaTables> gamma = LinearGamma();
  RenderSettings settings;  // background 15: 60 on the 1020 scale, grey 15 with linear gamma
  ColourTable colours;
};

DisplayFormat Format(int32_t bits, int32_t is565 = 0, int32_t colourCount = -1) {
  return DisplayFormat{bits, is565, colourCount};
}

uint32_t Word(const uint8_t* pixel) { return pixel[0] | (pixel[1] << 8); }

TEST(DisplayPathTest, FormatsAreTestedInOrder) {
  struct Case {
    DisplayFormat format;
    DisplayPath path;
  };
  const Case cases[] = {
      {{32, 0, -1}, DisplayPath::kTrue32},   {{16, 1, -1}, DisplayPath::kHigh16},
      {{16, 0, -1}, DisplayPath::kHigh16},   {{8, 0, 256}, DisplayPath::kPalette8},
      {{8, 0, 16}, DisplayPath::kPalette8},  {{4, 0, 16}, DisplayPath::kPlanar16},
      {{24, 0, 16}, DisplayPath::kPlanar16}, {{24, 0, -1}, DisplayPath::kTrue24},
      {{1, 0, 2}, DisplayPath::kMonochrome}, {{2, 0, 4}, DisplayPath::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectDisplayPath(c.format), c.path)
        << c.format.displayBits << " bits, " << c.format.displayColours << " colours";
  }
}

TEST(DisplayPathTest, BandCounts) {
  struct Case {
    DisplayPath path;
    int32_t rows, threads;
    bool sse2;
    int32_t bands;
  };
  const Case cases[] = {
      {DisplayPath::kTrue32, 64, 16, true, 8},      {DisplayPath::kTrue32, 63, 16, true, 2},
      {DisplayPath::kTrue32, 16, 16, true, 2},      {DisplayPath::kTrue32, 15, 16, true, 1},
      {DisplayPath::kHigh16, 700, 3, true, 3},      {DisplayPath::kTrue24, 700, 2, true, 2},
      {DisplayPath::kTrue32, 700, 16, false, 1},    {DisplayPath::kTrue32, 700, 1, true, 1},
      {DisplayPath::kTrue32, 700, 0, true, 1},      {DisplayPath::kPalette8, 700, 16, true, 1},
      {DisplayPath::kPlanar16, 700, 16, true, 1},   {DisplayPath::kMonochrome, 700, 16, true, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConversionBandCount(c.path, c.rows, c.threads, c.sse2), c.bands)
        << static_cast<int>(c.path) << " rows " << c.rows << " threads " << c.threads;
  }
}

TEST_F(DisplayConversionTest, RowLayoutPerFormat) {
  struct Case {
    DisplayFormat format;
    int32_t paneWidth;
    int32_t rowBytes;
  };
  const Case cases[] = {
      {Format(32), 5, 20},         {Format(24), 5, 16},         {Format(24), 6, 18},
      {Format(16, 1), 5, 10},      {Format(8), 5, 6},           {Format(8), 6, 6},
      {Format(4, 0, 16), 5, 8},    {Format(4, 0, 16), 17, 16},  {Format(1, 0, 2), 16, 2},
      {Format(1, 0, 2), 17, 4},
  };
  for (const Case& c : cases) {
    TestFrame t(c.paneWidth, 3, c.format.displayBits);
    const DisplayLayout layout = ComputeDisplayLayout(t.frame, *t.present, Context(c.format));
    EXPECT_EQ(layout.rowBytes, c.rowBytes)
        << c.format.displayBits << " bits, width " << c.paneWidth;
    EXPECT_EQ(layout.displayRows, 3);
  }
}

// Serpentine diffusion of a flat red level 8 (half a step of the output byte), worked by hand.
// The bottom row runs right to left and gives 0, 0, 0, 0, 1 in scan order, leaving errors 0, 7,
// 7, 6, 4 for columns 0 .. 4. An inner row reads them; the band's last row, when it runs left
// to right, keeps its whole remainder in the carry. Green at full scale and blue at zero must
// come out untouched by red's carries.
TEST_F(DisplayConversionTest, TrueColourDiffusionSequence) {
  struct Case {
    int32_t height;
    std::vector<std::array<uint8_t, 5>> rows;  // image rows from the bottom, columns 0 .. 4
  };
  const Case cases[] = {
      {2, {{1, 0, 0, 0, 0}, {0, 1, 1, 1, 1}}},
      {3, {{1, 0, 0, 0, 0}, {0, 1, 1, 0, 1}, {1, 0, 0, 1, 0}}},
  };
  for (const Case& c : cases) {
    TestFrame t(5, c.height, 32);
    t.Fill(8, 4080, 0);
    const PresentedImage image = Present(t, Format(32));
    ASSERT_TRUE(image.converted);
    for (int32_t r = 0; r < c.height; ++r) {
      const uint8_t* row = t.DisplayRow(image.layout, c.height - 1 - r);
      for (int32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(row[4 * x + 2], c.rows[r][x]) << "height " << c.height << " row " << r << " x " << x;
        EXPECT_EQ(row[4 * x + 1], 255);
        EXPECT_EQ(row[4 * x], 0);
        EXPECT_EQ(row[4 * x + 3], 0);
      }
    }
  }
}

// A longer bottom row repeats the five-pixel cycle; a band that starts in the middle of the
// image starts from zero errors and so repeats the bottom row's pattern.
TEST_F(DisplayConversionTest, EveryBandStartsWithoutErrors) {
  TestFrame t(20, 64, 32);
  t.Fill(8, 8, 8);
  const PresentedImage image = Present(t, Format(32), 2);
  ASSERT_TRUE(image.converted);
  ASSERT_EQ(image.bands, 2);
  const uint8_t cycle[5] = {0, 0, 0, 0, 1};
  const uint8_t* bottom = t.DisplayRow(image.layout, 63);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(bottom[4 * (19 - i)], cycle[i % 5]) << i;
  // Band 1 begins at image row 32 (display row 31): not an edge row, but the same bytes.
  EXPECT_EQ(0, std::memcmp(t.DisplayRow(image.layout, 31), bottom, 80));
}

// Flat levels that are whole output steps come out exact in every path, band layout and mode.
TEST_F(DisplayConversionTest, WholeStepsConvertExactly) {
  struct Case {
    uint16_t sample;
    uint8_t byte;
  };
  for (const Case& c : {Case{0, 0}, Case{16 * 100, 100}, Case{4080, 255}, Case{5000, 255}}) {
    for (int32_t bits : {32, 24}) {
      for (bool preview : {false, true}) {
        TestFrame t(40, 140, bits, preview);
        t.Fill(c.sample, c.sample, c.sample);
        const PresentedImage image = Present(t, Format(bits), 8);
        ASSERT_TRUE(image.converted);
        const int32_t bytesPerPixel = bits / 8;
        for (int32_t row = 0; row < image.layout.displayRows; ++row) {
          const uint8_t* p = t.DisplayRow(image.layout, row);
          for (int32_t x = 0; x < 40; ++x) {
            ASSERT_EQ(p[bytesPerPixel * x], c.byte)
                << "sample " << c.sample << " bits " << bits << " preview " << preview
                << " row " << row << " x " << x;
          }
        }
      }
    }
  }
}

// 24 bits is the 32-bit conversion without the fourth byte, rows padded to an even length.
TEST_F(DisplayConversionTest, TwentyFourBitsMatchThirtyTwo) {
  for (bool preview : {false, true}) {
    TestFrame t32(37, 90, 32, preview), t24(37, 90, 24, preview);
    t32.FillNoise(7);
    t24.FillNoise(7);
    const PresentedImage a = Present(t32, Format(32), 4);
    const PresentedImage b = Present(t24, Format(24), 4);
    ASSERT_TRUE(a.converted && b.converted);
    EXPECT_EQ(b.layout.rowBytes, 3 * 37 + 1);
    for (int32_t row = 0; row < a.layout.displayRows; ++row) {
      for (int32_t x = 0; x < 37; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          ASSERT_EQ(t32.DisplayRow(a.layout, row)[4 * x + ch],
                    t24.DisplayRow(b.layout, row)[3 * x + ch])
              << "preview " << preview << " row " << row << " x " << x;
        }
      }
    }
  }
}

// Threads change nothing: the bands converted one after the other give the same image.
TEST_F(DisplayConversionTest, ThreadedBandsMatchSequentialBands) {
  for (int32_t bits : {32, 16}) {
    for (bool preview : {false, true}) {
      TestFrame threaded(64, 200, bits, preview), sequential(64, 200, bits, preview);
      threaded.FillNoise(11);
      sequential.FillNoise(11);
      const PresentContext context = Context(Format(bits, 1), 8);

      const PresentedImage image = PresentFrame(threaded.frame, *threaded.present, context);
      ASSERT_TRUE(image.converted);
      ASSERT_EQ(image.bands, 8);

      PresentState& sequentialState = *sequential.present;
      const DisplayLayout layout = ComputeDisplayLayout(sequential.frame, sequentialState, context);
      for (int32_t b = 0; b < image.bands; ++b) {
        WorkerBand band;
        band.bandIndex = b;
        band.bandCount = image.bands;
        ConvertBand(sequential.frame, sequentialState, context, layout, band);
      }
      EXPECT_EQ(0, std::memcmp(threaded.present->image.pixels, sequentialState.image.pixels,
                               static_cast<size_t>(layout.rowBytes) * layout.displayRows))
          << bits << " bits, preview " << preview;
    }
  }
}

// The serpentine diffusion of one band, one channel at a time, as a plain reference: rows at the
// image's bottom and each band's last row take the 1020-scale level x 4, the others (a band's
// first row among them, unless it is image row 0) the fine table; the four low bits are shared
// between the next pixel and the next row, except on an edge row scanned left to right, which
// passes them all on. Returns the output bytes, image row r at [r][3 x column + channel].
std::vector<std::vector<uint8_t>> ReferenceDiffusion(TestFrame& t, const GammaTables& gamma,
                                                     int32_t bandCount) {
  const int32_t n = t.width, h = t.height;
  std::vector<std::vector<uint8_t>> bytes(h, std::vector<uint8_t>(3 * n));
  for (int32_t b = 0; b < bandCount; ++b) {
    const WorkerBand band{b, bandCount, 0};
    const int32_t begin = BandBegin(band, h), end = BandEnd(band, h);
    for (int ch = 0; ch < 3; ++ch) {
      std::vector<int32_t> below(n, 0);
      for (int32_t r = begin; r < end; ++r) {
        const bool edge = r == 0 || r == end - 1;
        const bool forward = (r & 1) != 0;
        int32_t carry = 0;
        for (int32_t i = 0; i < n; ++i) {
          const int32_t c = forward ? i : n - 1 - i;
          const int32_t s = std::min<int32_t>(t.Pixel(c, r)[ch], 4080);
          const int32_t level = edge ? 4 * gamma.gammaLevel4[s] : gamma.gammaLevel16[4 * s];
          const int32_t v = std::min(below[c] + level + carry, 4095);
          bytes[r][3 * c + ch] = static_cast<uint8_t>(v >> 4);
          const int32_t rest = v & 15;
          if (edge && forward) {
            carry = rest;
          } else {
            below[c] = rest >> 1;
            carry = rest - (rest >> 1);
          }
        }
      }
    }
  }
  return bytes;
}

// At gamma 1.7 the fine table is not four times the coarse one, so every row shows which table
// it read and every band which rows are its edges: 32 and 24 bits, one to eight bands.
TEST_F(DisplayConversionTest, TrueColourRowsReadTheirGammaTable) {
  auto real = std::make_unique<GammaTables>();
  RenderSettings realSettings;
  BuildGammaTables(realSettings, *real, 1.7f);
  gamma = std::move(real);
  struct Case {
    int32_t bits, threads, bands;
  } cases[] = {{32, 1, 1}, {32, 2, 2}, {32, 8, 8}, {24, 2, 2}, {24, 8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.bands << " bands");
    TestFrame t(13, 70, c.bits);
    t.FillNoise(5);
    // Only the finer table tells most of these levels apart.
    int32_t fine = 0;
    for (int32_t s = 0; s <= 4080; ++s) fine += gamma->gammaLevel16[4 * s] != 4 * gamma->gammaLevel4[s];
    ASSERT_GT(fine, 2040);

    const PresentedImage image = Present(t, Format(c.bits), c.threads);
    ASSERT_TRUE(image.converted);
    ASSERT_EQ(image.bands, c.bands);
    const auto expected = ReferenceDiffusion(t, *gamma, c.bands);
    const int32_t bytesPerPixel = c.bits / 8;
    for (int32_t r = 0; r < t.height; ++r) {
      const uint8_t* row = t.DisplayRow(image.layout, t.height - 1 - r);
      for (int32_t x = 0; x < t.width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          // Display pixels hold blue, green, red.
          ASSERT_EQ(row[bytesPerPixel * x + 2 - ch], expected[r][3 * x + ch])
              << "image row " << r << " x " << x << " channel " << ch;
        }
      }
    }
  }
}

// In preview mode band-edge rows spread a 1020-scale level over the block without loss; the
// other rows put the 8-bit level into all four pixels.
TEST_F(DisplayConversionTest, TrueColourPreviewSpread) {
  TestFrame t(4, 6, 32, true);  // a 2 x 3 image in one band: rows 0 and 2 are its edges
  t.Fill(12, 12, 12);           // 3 on the 1020 scale, 0 on the 8-bit scale
  t.Set(1, 2, 4080, 4080, 4080);
  const PresentedImage image = Present(t, Format(32));
  ASSERT_TRUE(image.converted);
  auto byteAt = [&](int32_t row, int32_t x) { return t.DisplayRow(image.layout, row)[4 * x]; };
  // Image row 0: lower display row 5, upper row 4.
  EXPECT_EQ(byteAt(5, 0), 0);  // lower left
  EXPECT_EQ(byteAt(5, 1), 1);  // lower right
  EXPECT_EQ(byteAt(4, 0), 1);  // upper left
  EXPECT_EQ(byteAt(4, 1), 1);  // upper right
  // Image row 1 is inside the band.
  for (int32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(byteAt(3, x), 0);
    EXPECT_EQ(byteAt(2, x), 0);
  }
  // Full white keeps 255 in every pixel of an edge block.
  for (int32_t row : {0, 1}) {
    EXPECT_EQ(byteAt(row, 2), 255);
    EXPECT_EQ(byteAt(row, 3), 255);
  }
}

// An 801-pixel pane in side-by-side stereo preview converts 2 x 2 x 200 pixels a row and pads
// one background column; an odd pane height adds a background row under the doubled image.
TEST_F(DisplayConversionTest, PreviewPadColumnAndExtraRow) {
  for (int32_t bits : {32, 16}) {
    TestFrame t(801, 7, bits, true, 2);
    ASSERT_EQ(t.width, 200);
    t.Fill(4080, 4080, 4080);
    const PresentedImage image = Present(t, Format(bits, 1));
    ASSERT_TRUE(image.converted);
    EXPECT_EQ(image.layout.convertedWidth, 800);
    EXPECT_EQ(image.layout.padColumns, 1);
    EXPECT_EQ(image.layout.extraRow, 1);
    EXPECT_EQ(image.blitHeight, 7);
    EXPECT_EQ(image.blitWidth, 808);
    // Background 60 on the 1020 scale: grey 15, or 5-6-5 (1, 3, 1).
    for (int32_t row = 0; row < 7; ++row) {
      const uint8_t* p = t.DisplayRow(image.layout, row);
      if (bits == 32) {
        EXPECT_EQ(p[4 * 800], 15) << row;
        EXPECT_EQ(p[4 * 800 + 2], 15) << row;
        EXPECT_EQ(p[4 * 799], row < 6 ? 255 : 15) << row;
      } else {
        EXPECT_EQ(Word(p + 2 * 800), (1u << 11) | (3u << 5) | 1u) << row;
        EXPECT_EQ(Word(p + 2 * 799), row < 6 ? 0xFFFFu : 0x0861u) << row;
      }
    }
  }
}

// Levels of 60 (1020 scale): 5-bit red 1 with remainder 28, 6-bit green 3 with remainder 12.
// The even bottom row carries within each pair and stores the second pixel's remainder; the odd
// row above starts its pairs with it. The lone third column never gets a stored remainder.
TEST_F(DisplayConversionTest, HighColourPairs) {
  struct Case {
    int32_t is565;
    uint32_t bottom[3], top[3];
  };
  auto p565 = [](uint32_t r, uint32_t g, uint32_t b) { return (r << 11) | (g << 5) | b; };
  auto p555 = [](uint32_t r, uint32_t g, uint32_t b) { return (r << 10) | (g << 5) | b; };
  const Case cases[] = {
      {1, {p565(1, 3, 1), p565(2, 4, 2), p565(1, 3, 1)}, {p565(2, 4, 2), p565(2, 4, 2), p565(1, 3, 1)}},
      {0, {p555(1, 1, 1), p555(2, 2, 2), p555(1, 1, 1)}, {p555(2, 2, 2), p555(2, 2, 2), p555(1, 1, 1)}},
  };
  for (const Case& c : cases) {
    TestFrame t(3, 2, 16);
    t.Fill(240, 240, 240);
    const PresentedImage image = Present(t, Format(16, c.is565));
    ASSERT_TRUE(image.converted);
    EXPECT_EQ(image.layout.rowBytes, 6);
    for (int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(Word(t.DisplayRow(image.layout, 1) + 2 * x), c.bottom[x]) << c.is565 << " " << x;
      EXPECT_EQ(Word(t.DisplayRow(image.layout, 0) + 2 * x), c.top[x]) << c.is565 << " " << x;
    }
  }
  // Full white saturates instead of wrapping.
  TestFrame t(4, 2, 16);
  t.Fill(4080, 4080, 4080);
  const PresentedImage image = Present(t, Format(16, 1));
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Word(t.DisplayRow(image.layout, 0) + 2 * x), 0xFFFFu);
}

// The preview spreads the 8-bit level over the block (lower left, upper left, lower right,
// upper right) and passes the block's residue on; the first block of a row has no neighbours.
TEST_F(DisplayConversionTest, HighColourPreviewBlocksAndMean) {
  TestFrame t(40, 40, 16, true);  // 20 x 20 image
  t.Fill(1616, 1616, 1616);       // 404 on the 1020 scale: 8-bit 101
  const PresentedImage image = Present(t, Format(16, 1));
  ASSERT_TRUE(image.converted);
  // Image row 0 runs right to left, so column 19 comes first: display rows 39 (lower), 38.
  auto unpack = [](uint32_t v) { return std::array<uint32_t, 3>{v >> 11, (v >> 5) & 63, v & 31}; };
  const auto ll = unpack(Word(t.DisplayRow(image.layout, 39) + 2 * 38));
  const auto lr = unpack(Word(t.DisplayRow(image.layout, 39) + 2 * 39));
  const auto ul = unpack(Word(t.DisplayRow(image.layout, 38) + 2 * 38));
  const auto ur = unpack(Word(t.DisplayRow(image.layout, 38) + 2 * 39));
  EXPECT_EQ(ll[0], 12u);  // 101 -> 12, residue 5
  EXPECT_EQ(ul[0], 13u);  // 106 -> 13, residue 2
  EXPECT_EQ(lr[0], 12u);  // 103 -> 12, residue 7
  EXPECT_EQ(ur[0], 13u);  // 108 -> 13, residue 4
  EXPECT_EQ(ll[1], 25u);  // green in 6 bits: 101 -> 25, 102 -> 25, 103 -> 25, 104 -> 26
  EXPECT_EQ(ul[1], 25u);
  EXPECT_EQ(lr[1], 25u);
  EXPECT_EQ(ur[1], 26u);
  // The next block (column 18) adds w2 x 4 of that residue: 102 or 103 whatever the weights
  // drawn, which both spread as 12, 13, 13, 13.
  EXPECT_EQ(unpack(Word(t.DisplayRow(image.layout, 39) + 2 * 36))[0], 12u);
  EXPECT_EQ(unpack(Word(t.DisplayRow(image.layout, 38) + 2 * 36))[0], 13u);
  EXPECT_EQ(unpack(Word(t.DisplayRow(image.layout, 39) + 2 * 37))[0], 13u);
  EXPECT_EQ(unpack(Word(t.DisplayRow(image.layout, 38) + 2 * 37))[0], 13u);
  // Residues travel on, so the picture does not lose the fraction: spread alone would give
  // blocks of 12, 13, 12, 13 and a mean of 100. A block's residue is handed on at a single
  // pixel's weight, so the mean comes out a little above the level, not at it.
  double red = 0, green = 0;
  for (int32_t row = 0; row < 40; ++row) {
    for (int32_t x = 0; x < 40; ++x) {
      const auto v = unpack(Word(t.DisplayRow(image.layout, row) + 2 * x));
      red += 8.0 * v[0];
      green += 4.0 * v[1];
    }
  }
  EXPECT_GT(red / 1600, 100.5);
  EXPECT_LT(red / 1600, 103.0);
  EXPECT_GT(green / 1600, 100.5);
  EXPECT_LT(green / 1600, 103.0);
}

// Two colours map to the first two entries of the bank the frame writes; the next frame uses
// the other bank and leaves the first one as it was. Preview doubles each byte into a block.
TEST_F(DisplayConversionTest, PaletteBytesAlternateBanks) {
  TestFrame t(4, 4, 8, true);  // 2 x 2 image
  t.Fill(4080, 0, 0);
  t.Set(1, 1, 0, 0, 4080);
  PresentedImage image = Present(t, Format(8));
  ASSERT_TRUE(image.converted);
  EXPECT_TRUE(image.realizePalette);
  EXPECT_EQ(t.present->paletteBank, 0);
  EXPECT_EQ(t.present->palette.entryCount, 2 + 128);
  // Keys ascend with blue in the high bits: red is colour 0, blue colour 1.
  const uint8_t first[4][4] = {{10, 10, 11, 11}, {10, 10, 11, 11}, {10, 10, 10, 10}, {10, 10, 10, 10}};
  for (int32_t row = 0; row < 4; ++row) {
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(t.DisplayRow(image.layout, row)[x], first[row][x]);
  }
  EXPECT_EQ(t.present->palette.entries[10].red, 248);
  EXPECT_EQ(t.present->palette.entries[11].blue, 248);

  t.Fill(0, 4080, 0);
  image = Present(t, Format(8));
  EXPECT_EQ(t.present->paletteBank, 1);
  EXPECT_EQ(t.DisplayRow(image.layout, 0)[0], 128);
  EXPECT_EQ(t.present->palette.entries[128].green, 248);
  EXPECT_EQ(t.present->palette.entries[10].red, 248);  // bank A still holds the last frame
  EXPECT_EQ(t.present->palette.entries[11].blue, 248);
}

// Mid grey 160 lies halfway between colour 7 (128) and colour 8 (192) of a 16-colour screen;
// diffusion alternates them. Values worked by hand from the weights 4, 6, 1, 3 (of 16).
TEST_F(DisplayConversionTest, SixteenColourPattern) {
  ASSERT_EQ(colours.bytes[7][0], 128);
  ASSERT_EQ(colours.bytes[8][0], 192);
  TestFrame t(3, 2, 4);
  t.Fill(2560, 2560, 2560);
  const PresentedImage image = Present(t, Format(4, 0, 16));
  ASSERT_TRUE(image.converted);
  ASSERT_EQ(image.layout.rowBytes, 8);
  // Bottom row (display row 1), right to left: 7, 8, 7. Row above, left to right: 8, 7, 8.
  const uint8_t bottom[4] = {0xA0, 0xA0, 0xA0, 0x40};  // first byte of planes 0 .. 3
  const uint8_t top[4] = {0x40, 0x40, 0x40, 0xA0};
  for (int32_t plane = 0; plane < 4; ++plane) {
    EXPECT_EQ(t.DisplayRow(image.layout, 1)[2 * plane], bottom[plane]) << plane;
    EXPECT_EQ(t.DisplayRow(image.layout, 1)[2 * plane + 1], 0) << plane;
    EXPECT_EQ(t.DisplayRow(image.layout, 0)[2 * plane], top[plane]) << plane;
  }
}

// Four brightness bands light 4, 3, 2, 1 or 0 pixels of each 2 x 2 cell (by image column and
// row parity); a channel above the byte range counts as 255.
TEST_F(DisplayConversionTest, MonochromePatterns) {
  struct Case {
    uint16_t red, green, blue;
    uint8_t bottom, top;  // bits of columns 0 .. 7 of image rows 0 and 1
  };
  const Case cases[] = {
      {16 * 134, 16 * 134, 16 * 134, 0xFF, 0xFF},  // brightness 1206
      {16 * 100, 16 * 100, 16 * 100, 0x55, 0xFF},  // 900: odd column or odd row
      {16 * 67, 16 * 67, 16 * 67, 0x55, 0xAA},     // 603: column + row odd
      {16 * 34, 16 * 34, 16 * 34, 0x00, 0x55},     // 306: both odd
      {16 * 33, 16 * 33, 16 * 33, 0x00, 0x00},     // 297
      {65535, 0, 0, 0x55, 0xAA},                   // 765, not 3 x 4095
  };
  for (const Case& c : cases) {
    TestFrame t(8, 2, 1);
    t.Fill(c.red, c.green, c.blue);
    const PresentedImage image = Present(t, Format(1, 0, 2));
    ASSERT_TRUE(image.converted);
    EXPECT_EQ(t.DisplayRow(image.layout, 1)[0], c.bottom) << c.red << " " << c.green;
    EXPECT_EQ(t.DisplayRow(image.layout, 0)[0], c.top) << c.red << " " << c.green;
    EXPECT_EQ(t.DisplayRow(image.layout, 0)[1], 0);
  }
  // Preview: each image pixel sets two columns in both rows of its block.
  TestFrame t(8, 4, 1, true);
  t.Fill(16 * 34, 16 * 34, 16 * 34);  // only odd columns of image row 1 are white
  const PresentedImage image = Present(t, Format(1, 0, 2));
  EXPECT_EQ(t.DisplayRow(image.layout, 0)[0], 0x33);
  EXPECT_EQ(t.DisplayRow(image.layout, 1)[0], 0x33);
  EXPECT_EQ(t.DisplayRow(image.layout, 2)[0], 0x00);
}

TEST_F(DisplayConversionTest, RefusesWhatItCannotConvert) {
  {
    TestFrame t(8, 8, 32);
    t.present->image.byteCapacity = 8 * 8 * 4 - 1;  // one byte short of the image
    EXPECT_FALSE(Present(t, Format(32)).converted);
  }
  {
    TestFrame t(8, 8, 32);
    t.frame.renderHeight = 0;
    EXPECT_FALSE(Present(t, Format(32)).converted);
  }
  {
    TestFrame t(8, 8, 16);
    t.present->image.width = 4;  // error rows narrower than the image
    EXPECT_FALSE(Present(t, Format(16, 1)).converted);
  }
  {
    TestFrame t(8, 8, 2);
    EXPECT_FALSE(Present(t, Format(2, 0, 4)).converted);
  }
}

}  // namespace
