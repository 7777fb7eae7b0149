/*
 * Checks SmoothColourBuffer, a vertical 1-2-1 filter that works in place on 16-bit colour values
 * and moves the image up two buffer rows. Each test fills a ShadedFrame, runs the filter and reads
 * image row i back from buffer row i. Reference has to run before the filter, because the output
 * overwrites the rows it reads.
 */
#include "render/smoothing.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/render/colour_frame.h"

namespace {

// The colour buffer as the shader leaves it: image row r in buffer row r + 2.
struct ShadedFrame : ColourFrame {
  ShadedFrame(int32_t width, int32_t height, int32_t across = 1)
      : ColourFrame(width * across, height, false, across) {}
  // The pitch counts 16-bit values, not bytes, and a pixel takes three values in a row.
  uint16_t& At(int32_t bufferRow, int32_t value) {
    return frame.colourBuffer[static_cast<int64_t>(bufferRow) * frame.colourRowPitch + value];
  }
};

// Rows computed from an untouched copy, against which the in-place filter is checked.
std::vector<uint16_t> Reference(ShadedFrame& t, int32_t values) {
  const int32_t h = t.height;
  std::vector<uint16_t> in(static_cast<size_t>(h + 2) * values);
  for (int32_t r = 0; r < h + 2; ++r) {
    for (int32_t v = 0; v < values; ++v) in[static_cast<size_t>(r) * values + v] = t.At(r, v);
  }
  auto get = [&](int32_t r, int32_t v) { return in[static_cast<size_t>(r) * values + v]; };
  std::vector<uint16_t> out(static_cast<size_t>(h) * values);
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t v = 0; v < values; ++v) {
      uint16_t value;
      // The first and last image rows are copied, since each lacks a neighbour: the last would
      // need buffer row h + 2, one past the copy. With h = 1 both branches name row 2.
      if (i == 0) value = get(2, v);
      else if (i == h - 1) value = get(h + 1, v);
      else value = static_cast<uint16_t>((get(i + 1, v) + 2 * get(i + 2, v) + get(i + 3, v)) >> 2);
      out[static_cast<size_t>(i) * values + v] = value;
    }
  }
  return out;
}

TEST(SmoothingTest, MatchesOutOfPlaceFilter) {
  struct Case {
    int32_t width, height, threads;
    bool sse2;
  };
  // Heights 1 and 2 have no interior row, so they test pure copying. Width 33 gives 99 values, not
  // a multiple of eight 16-bit lanes.
  const Case cases[] = {{7, 1, 1, true},  {7, 2, 2, true},   {7, 3, 2, true},  {33, 17, 1, true},
                        {33, 17, 2, false}, {33, 17, 4, true}, {33, 17, 4, false}, {1, 5, 2, true}};
  for (const Case& c : cases) {
    ShadedFrame t(c.width, c.height);
    uint32_t seed = 5;
    const int32_t values = 3 * c.width;
    for (int32_t r = 0; r < c.height + 2; ++r) {
      for (int32_t v = 0; v < t.frame.colourRowPitch; ++v) {
        seed = seed * 1664525u + 1013904223u;
        // Values stay within 0 to 4080, so the weighted sum is at most 16320 and fits 16 bits.
        t.At(r, v) = static_cast<uint16_t>((seed >> 8) % 4081);
      }
    }
    // Buffer row 3 receives output only when the height exceeds 3.
    const uint16_t beyond = c.height > 3 ? t.At(3, values) : 0;
    const std::vector<uint16_t> expected = Reference(t, values);
    SmoothColourBuffer(t.frame, kStereoOff, c.threads, c.sse2);
    for (int32_t i = 0; i < c.height; ++i) {
      for (int32_t v = 0; v < values; ++v) {
        ASSERT_EQ(t.At(i, v), expected[static_cast<size_t>(i) * values + v])
            << c.width << "x" << c.height << " threads " << c.threads << " row " << i << " v " << v;
      }
    }
    if (c.height > 3) EXPECT_EQ(t.At(3, values), beyond) << "filtered past the image";
  }
}

TEST(SmoothingTest, WeightsAndFlatColour) {
  ShadedFrame t(2, 3);
  for (int32_t r = 0; r < 5; ++r) {
    for (int32_t v = 0; v < 6; ++v) t.At(r, v) = 1234;
  }
  t.At(2, 0) = 4080;  // rows i + 1, i + 2, i + 3 of output row 1
  t.At(3, 0) = 0;
  t.At(4, 0) = 4080;
  SmoothColourBuffer(t.frame, kStereoOff, 2, true);
  // (4080 + 2 * 0 + 4080) >> 2 = 2040; equal weights would give 2720.
  EXPECT_EQ(t.At(1, 0), 2040);
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t v = 1; v < 6; ++v) EXPECT_EQ(t.At(r, v), 1234) << r << " " << v;
  }
}

// In stereo the row holds both eyes' images; the filter covers them all.
TEST(SmoothingTest, StereoCoversBothEyes) {
  for (StereoMode stereo : {kStereoOff, kStereoRedGreen}) {
    ShadedFrame t(4, 3, 2);
    t.frame.renderWidth = 4;  // per eye
    const int32_t values = 3 * 4 * 2;
    for (int32_t r = 0; r < 5; ++r) {
      for (int32_t v = 0; v < values; ++v) t.At(r, v) = static_cast<uint16_t>(r == 3 ? 400 : 0);
    }
    SmoothColourBuffer(t.frame, stereo, 2, true);
    EXPECT_EQ(t.At(1, 0), 200);
    // Row 3 is the centre row here, so 2 * 400 >> 2 = 200. With stereo off only the first 12
    // values are filtered and the last keeps its 0.
    EXPECT_EQ(t.At(1, values - 1), stereo ? 200 : 0) << stereo;
    EXPECT_EQ(SmoothedValues(t.frame, stereo), stereo ? values : values / 2);
  }
}

}  // namespace
