#include "render/frame_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "render/view_state.h"

namespace {

// Prepares the buffers for a W x H image the way a frame does: raster geometry first.
bool Prepare(FrameBuffers& frame, int32_t width, int32_t height, bool reuseRaster = true,
             const ViewState& view = ViewState{}, int32_t bytesPerPixel = 4) {
  SetRasterGeometry(frame, width, height);
  PrepareFrameBuffers(frame, view, 2 * width, 2 * height, reuseRaster, bytesPerPixel);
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

TEST(FrameBuffersTest, PitchesAndStrides) {
  struct Case {
    int32_t displayWidth;
    int32_t displayPitch;
  };
  for (const Case& c : {Case{800, 808}, Case{801, 808}, Case{807, 808}, Case{808, 816}, Case{1, 8}}) {
    FrameBuffers frame;
    frame.displayWidth = c.displayWidth;
    frame.displayHeight = 10;
    Prepare(frame, 4, 4, true, ViewState{}, 2);
    EXPECT_EQ(frame.displayPitch, c.displayPitch) << c.displayWidth;
    EXPECT_EQ(frame.displayCapacity, int64_t{c.displayPitch} * 10 * 2) << c.displayWidth;
  }

  FrameBuffers frame;
  SetRasterGeometry(frame, 400, 300);
  EXPECT_EQ(frame.colourStride, 808);
  EXPECT_EQ(frame.colourRowPitch, 3 * 808);
  EXPECT_EQ(frame.renderWidth, 800);
  EXPECT_EQ(frame.renderCentreY, 300);
  EXPECT_EQ(ColourStrideFor(2 * 401), 808);  // 802 rounds down to 800
  EXPECT_EQ(ColourStrideFor(2 * 404), 816);  // always at least 2W + 1

  EXPECT_EQ(DisplayBytesPerPixel(1), 1);
  EXPECT_EQ(DisplayBytesPerPixel(8), 1);
  EXPECT_EQ(DisplayBytesPerPixel(15), 2);
  EXPECT_EQ(DisplayBytesPerPixel(16), 2);
  EXPECT_EQ(DisplayBytesPerPixel(24), 4);
  EXPECT_EQ(DisplayBytesPerPixel(32), 4);
}

TEST(FrameBuffersTest, FirstFrameAllocatesEverything) {
  FrameBuffers frame;
  frame.displayWidth = 401;
  frame.displayHeight = 300;
  EXPECT_FALSE(Prepare(frame, 401, 300, true, ViewState{}, 4));
  EXPECT_EQ(frame.allocWidth, 802);
  EXPECT_EQ(frame.allocHeight, 600);
  EXPECT_EQ(frame.pixelCapacity, 802 * 600);
  EXPECT_EQ(frame.colourCapacity, 808 * 600);
  EXPECT_EQ(frame.ditherCapacity, 401);
  ASSERT_NE(frame.depthBuffer, nullptr);
  ASSERT_NE(frame.indexBlock, nullptr);
  ASSERT_NE(frame.colourBuffer, nullptr);
  ASSERT_NE(frame.displayImage, nullptr);
  ASSERT_NE(frame.ditherRows, nullptr);
  // Every byte each stage may write is ours (the sanitizer build checks the bounds).
  const int64_t n = 802 * 600;
  frame.depthBuffer[n - 1] = 0;
  frame.indexBlock[8 * n - 1] = 0;
  frame.colourBuffer[int64_t{frame.colourRowPitch} * (300 + 2) - 1] = 0;
  frame.displayImage[frame.displayCapacity - 1] = 0;
  DitherRow(frame, kDitherBands - 1, 1)[3 * 401 - 1] = 0;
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

TEST(FrameBuffersTest, DisplayImageAndDitherRowsReallocation) {
  FrameBuffers frame;
  frame.displayWidth = 800;
  frame.displayHeight = 600;
  Prepare(frame, 8, 8, true, ViewState{}, 4);
  // A freed block may come back at the same address, so the capacities tell what happened.
  int64_t imageBytes = frame.displayCapacity;
  int64_t ditherWidth = frame.ditherCapacity;

  struct Step {
    int32_t width, height, bytesPerPixel;
    bool newImage, newDither;
  };
  const Step steps[] = {
      {800, 600, 4, false, false},
      {600, 400, 4, false, false},  // smaller by less than 5x: kept
      {816, 100, 4, true, true},    // fewer bytes but a longer row; longer dither rows
      {816, 100, 4, false, false},
      {100, 100, 1, true, true},    // 30x fewer bytes; dither rows 8x too long
      {300, 100, 1, true, true},    // both grow
      {100, 100, 1, false, false},  // 3x fewer bytes, dither rows just 3x too long: kept
      {99, 100, 1, false, true},    // dither rows more than 3x too long
  };
  for (const Step& s : steps) {
    frame.displayWidth = s.width;
    frame.displayHeight = s.height;
    Prepare(frame, 8, 8, true, ViewState{}, s.bytesPerPixel);
    const int64_t bytes = int64_t{DisplayImagePitch(s.width)} * s.height * s.bytesPerPixel;
    EXPECT_EQ(frame.displayCapacity, s.newImage ? bytes : imageBytes) << s.width << "x" << s.height;
    EXPECT_EQ(frame.ditherCapacity, s.newDither ? s.width : ditherWidth) << s.width;
    EXPECT_GE(frame.displayCapacity, bytes);
    EXPECT_GE(frame.displayPitch, DisplayImagePitch(s.width));
    imageBytes = frame.displayCapacity;
    ditherWidth = frame.ditherCapacity;
  }
}

TEST(FrameBuffersTest, PackingReadyFlag) {
  FrameBuffers frame;
  EXPECT_EQ(GetPackingReady(frame), 0);
  SetPackingReady(frame, 1);
  EXPECT_EQ(GetPackingReady(frame), 1);
}

}  // namespace
