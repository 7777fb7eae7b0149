#include "render/frame_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "render/view_state.h"

namespace {

// Prepares the buffers for a W x H image the way a frame does: raster geometry first.
bool Prepare(FrameBuffers& frame, int32_t width, int32_t height, bool reuseRaster = true,
             const ViewState& view = ViewState{}) {
  SetRasterGeometry(frame, width, height);
  PrepareFrameBuffers(frame, view, 2 * width, 2 * height, reuseRaster);
  return reuseRaster;
}

TEST(FrameBuffersTest, IndexWidthFollowsSphereCount) {
  struct Case {
    int32_t spheres;
    int32_t width;
    int32_t entryBytes;
  };
  const Case cases[] = {{0, kIndex8, 1},       {126, kIndex8, 1},     {127, kIndex16, 2},
                        {32764, kIndex16, 2},  {32765, kIndex32, 4}, {11159, kIndex16, 2}};
  for (const Case& c : cases) {
    FrameBuffers frame;
    Prepare(frame, 5, 3);
    const int64_t n = int64_t{frame.allocWidth} * frame.allocHeight;
    std::memset(frame.indexBlock, 0x7F, 8 * n);
    std::fill(frame.depthBuffer, frame.depthBuffer + n, 0.5f);

    ClearPassBuffers(frame, 0, c.spheres);
    EXPECT_EQ(frame.indexWidth, c.width) << c.spheres;
    // Exactly the entries of plane 0 are cleared, in the chosen width.
    const uint8_t* block = frame.indexBlock;
    EXPECT_TRUE(std::all_of(block, block + n * c.entryBytes, [](uint8_t b) { return b == 0; }))
        << c.spheres;
    EXPECT_EQ(block[n * c.entryBytes], 0x7F) << c.spheres;
    EXPECT_TRUE(std::all_of(frame.depthBuffer, frame.depthBuffer + n,
                            [](float d) { return d == kFarDepth; }));

    // Pass 1 keeps the width of pass 0, whatever it is told, and clears plane 1 only.
    std::fill(frame.depthBuffer, frame.depthBuffer + n, 0.5f);
    ClearPassBuffers(frame, 1, 100000);
    EXPECT_EQ(frame.indexWidth, c.width);
    const uint8_t* plane1 = IndexPlane(frame, 1);
    EXPECT_EQ(plane1, block + 4 * n);
    EXPECT_TRUE(std::all_of(plane1, plane1 + n * c.entryBytes, [](uint8_t b) { return b == 0; }));
    if (c.entryBytes < 4) EXPECT_EQ(block[n * c.entryBytes], 0x7F) << "pass 1 touched plane 0";
    EXPECT_EQ(frame.depthBuffer[n - 1], kFarDepth);
  }
}

TEST(FrameBuffersTest, FarDepthBitPattern) {
  uint32_t bits;
  std::memcpy(&bits, &kFarDepth, sizeof bits);
  EXPECT_EQ(bits, 0x5F0AC723u);
}

TEST(FrameBuffersTest, Strides) {
  FrameBuffers frame;
  SetRasterGeometry(frame, 400, 300);
  EXPECT_EQ(frame.colourStride, 808);
  EXPECT_EQ(frame.colourRowPitch, 3 * 808);
  EXPECT_EQ(frame.renderWidth, 800);
  EXPECT_EQ(frame.renderCentreY, 300);
  EXPECT_EQ(ColourStrideFor(2 * 401), 808);  // 802 rounds down to 800
  EXPECT_EQ(ColourStrideFor(2 * 404), 816);  // always at least 2W + 1
}

TEST(FrameBuffersTest, FirstFrameAllocatesEverything) {
  FrameBuffers frame;
  EXPECT_FALSE(Prepare(frame, 401, 300, true, ViewState{}));
  EXPECT_EQ(frame.allocWidth, 802);
  EXPECT_EQ(frame.allocHeight, 600);
  EXPECT_EQ(frame.pixelCapacity, 802 * 600);
  EXPECT_EQ(frame.colourCapacity, 808 * 600);
  ASSERT_NE(frame.depthBuffer, nullptr);
  ASSERT_NE(frame.indexBlock, nullptr);
  ASSERT_NE(frame.colourBuffer, nullptr);
  // Every byte each stage may write is ours (the sanitizer build checks the bounds).
  const int64_t n = 802 * 600;
  frame.depthBuffer[n - 1] = 0;
  frame.indexBlock[8 * n - 1] = 0;
  frame.colourBuffer[int64_t{frame.colourRowPitch} * (300 + 2) - 1] = 0;
}

TEST(FrameBuffersTest, ReuseRasterSurvivesOnlyAnUnchangedSize) {
  FrameBuffers frame;
  Prepare(frame, 400, 300);
  EXPECT_TRUE(Prepare(frame, 400, 300, true));
  EXPECT_FALSE(Prepare(frame, 400, 300, false));

  // Shrinking by less than a factor of 3 keeps the memory but packs the rows at the new pitch.
  const float* depth = frame.depthBuffer;
  const uint8_t* index = frame.indexBlock;
  EXPECT_FALSE(Prepare(frame, 300, 250, true));
  EXPECT_EQ(frame.depthBuffer, depth);
  EXPECT_EQ(frame.indexBlock, index);
  EXPECT_EQ(frame.allocWidth, 600);
  EXPECT_EQ(frame.allocHeight, 500);
  EXPECT_EQ(frame.pixelCapacity, 800 * 600);
  EXPECT_EQ(IndexPlane(frame, 1), index + 4 * 600 * 500);

  // Back to the first size: the buffers still fit, but the old raster is gone.
  EXPECT_FALSE(Prepare(frame, 400, 300, true));
  EXPECT_EQ(frame.depthBuffer, depth);
}

TEST(FrameBuffersTest, RasterShrinksOnlyByAFactorOfThreeOutsidePreviewAndStereo) {
  struct Case {
    int32_t previewMode;
    StereoMode stereoMode;
    int32_t width, height;
    bool shrinks;
  };
  const Case cases[] = {
      {0, kStereoOff, 200, 100, true},        // 1/6 of the pixels
      {0, kStereoOff, 400, 201, false},       // a little more than 1/3 of the pixels
      {1, kStereoOff, 200, 100, false},       // a drag preview
      {0, kStereoRedGreen, 200, 100, false},  // stereo
  };
  for (const Case& c : cases) {
    FrameBuffers frame;
    ViewState view;
    Prepare(frame, 600, 400);
    frame.previewMode = c.previewMode;
    view.stereoMode = c.stereoMode;
    Prepare(frame, c.width, c.height, true, view);
    const int64_t n = int64_t{2 * c.width} * 2 * c.height;
    EXPECT_EQ(frame.pixelCapacity, c.shrinks ? n : 1200 * 800) << c.width << " " << c.stereoMode;
    EXPECT_GE(frame.colourBufferValues, int64_t{frame.colourRowPitch} * (c.height + 2));
  }
}

TEST(FrameBuffersTest, WideLowPaneAfterNarrowTallOneGetsEnoughColourRows) {
  // Fewer raster pixels and a smaller colour measure, but longer colour rows: the old colour
  // buffer (16 x 102 pixels) is too small for 808 x 3.
  FrameBuffers frame;
  Prepare(frame, 7, 100);
  Prepare(frame, 400, 1);
  ASSERT_GE(frame.colourBufferValues, int64_t{frame.colourRowPitch} * 3);
  std::fill(frame.colourBuffer, frame.colourBuffer + frame.colourRowPitch * 3, uint16_t{4080});
}

}  // namespace
