#pragma once
// The memory one frame is drawn into. A W x H image per eye is rasterized at 2W x 2H into a
// depth buffer and an index plane (sphere number per raster pixel), shaded into a 16-bit RGB
// colour buffer (bottom row first); the presentation converts that into the display image.
//
// Index plane entries: 0 background, k the surface of sphere k - 1, -k the flat cut face of
// sphere k - 1. Entries are 8, 16 or 32 bits wide (indexWidth 2, 1, 0), chosen per frame from
// the sphere count. Both planes live in one block of 8 bytes per raster pixel: plane 0 at its
// start, plane 1 at byte 4 x n. Planes and depth buffer are addressed with row pitch allocWidth.
//
// Colour buffer: three uint16 per pixel (R, G, B, 0 .. 4080), rows of colourStride pixels,
// image row r shaded into buffer row r + 2 and smoothed back into row r.

#include <cstdint>
#include <vector>

#include "base/out_of_memory.h"
#include "render/raster_scratch.h"

struct ViewState;

inline constexpr float kFarDepth = 1e19f;  // bit pattern 0x5F0AC723

enum IndexWidth : int32_t { kIndex32 = 0, kIndex16 = 1, kIndex8 = 2 };

// Largest sphere counts whose codes (up to sphereCount + 1 after the outline pass) fit 8 and
// 16-bit entries.
inline constexpr int32_t kMaxSpheres8 = 126;
inline constexpr int32_t kMaxSpheres16 = 32764;

struct FrameBuffers {
  // Kept by the shell: the pane size and its half (the preview frame size).
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t imageCentreX = 0, imageCentreY = 0;
  int32_t previewMode = 0;

  // Working size and pixel-grid origin of the current stage: the raster (2W x 2H, origin W, H)
  // while spheres are projected and rasterized, the image (W x H, origin W/2, H/2) afterwards.
  int32_t renderWidth = 0, renderHeight = 0;
  int32_t renderCentreX = 0, renderCentreY = 0;

  int32_t allocWidth = 0, allocHeight = 0;  // raster size the planes are laid out for; row pitch
  int32_t colourStride = 0;                 // colour row length in pixels: (2W & ~7) + 8
  int32_t colourRowPitch = 0;               // 3 x colourStride, in 16-bit units
  int32_t indexWidth = kIndex8;

  float* depthBuffer = nullptr;
  uint8_t* indexBlock = nullptr;            // both index planes
  uint16_t* colourBuffer = nullptr;         // renderCentreY + 2 rows when allocated
  int64_t colourBufferValues = 0;           // uint16 values the colour buffer holds

  // Reallocation bookkeeping; -1 means nothing is allocated yet. pixelCapacity counts raster
  // pixels, colourCapacity colourStride x raster height.
  int64_t pixelCapacity = -1, colourCapacity = -1;

  std::vector<RasterBandScratch> rasterBins;  // one per raster band; see PrepareRasterBins

  FrameBuffers() = default;
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;
  ~FrameBuffers();
};

// Colour buffer row length in pixels for a raster row of rasterWidth (= 2W) pixels.
inline int32_t ColourStrideFor(int32_t rasterWidth) { return rasterWidth - rasterWidth % 8 + 8; }

// Index entry width for a frame of `sphereCount` spheres.
inline int32_t IndexWidthFor(int32_t sphereCount) {
  return sphereCount <= kMaxSpheres8 ? kIndex8 : sphereCount <= kMaxSpheres16 ? kIndex16 : kIndex32;
}

// Start of index plane `pass` (0 or 1) in the shared block.
inline uint8_t* IndexPlane(const FrameBuffers& frame, int32_t pass) {
  return frame.indexBlock + static_cast<int64_t>(pass) * 4 * frame.allocWidth * frame.allocHeight;
}

// Reads entry `offset` of `plane` as a signed value of the frame's index width.
inline int32_t ReadIndexEntry(const FrameBuffers& frame, int32_t plane, int64_t offset) {
  const uint8_t* base = IndexPlane(frame, plane);
  switch (frame.indexWidth) {
    case kIndex8: return reinterpret_cast<const int8_t*>(base)[offset];
    case kIndex16: return reinterpret_cast<const int16_t*>(base)[offset];
    default: return reinterpret_cast<const int32_t*>(base)[offset];
  }
}

// Switches the stage geometry to the raster of a W x H image: 2W x 2H pixels around (W, H), and
// sets the colour buffer rows for that image.
inline void SetRasterGeometry(FrameBuffers& frame, int32_t imageWidth, int32_t imageHeight) {
  frame.renderCentreX = imageWidth;
  frame.renderCentreY = imageHeight;
  frame.renderWidth = 2 * imageWidth;
  frame.renderHeight = 2 * imageHeight;
  frame.colourStride = ColourStrideFor(2 * imageWidth);
  frame.colourRowPitch = 3 * frame.colourStride;
}

// Switches the stage geometry to the W x H image itself, around (W / 2, H / 2).
inline void SetImageGeometry(FrameBuffers& frame, int32_t imageWidth, int32_t imageHeight) {
  frame.renderWidth = imageWidth;
  frame.renderHeight = imageHeight;
  frame.renderCentreX = imageWidth / 2;
  frame.renderCentreY = imageHeight / 2;
}

// Makes the raster planes and the colour buffer large enough for a raster of rasterWidth x
// rasterHeight (2W x 2H). Call once per frame, after colourStride, colourRowPitch and
// renderCentreY are set for it. Clears reuseRaster whenever the raster size differs from the
// previous call. Buffers only shrink when a factor of 3 is to be gained, and only outside
// preview and stereo, so that drags and resizes do not allocate on every frame. Allocation
// failure is fatal.
void PrepareFrameBuffers(FrameBuffers& frame, const ViewState& view, int32_t rasterWidth,
                         int32_t rasterHeight, bool& reuseRaster);

// Keeps working memory for `bandCount` raster bands. Call before the bands start: they share
// the list of bins. Allocation failure is fatal.
inline void PrepareRasterBins(FrameBuffers& frame, int32_t bandCount) {
  if (static_cast<int32_t>(frame.rasterBins.size()) >= bandCount) return;
  FatalOnAllocationFailure([&] { frame.rasterBins.resize(bandCount); });
}

// Starts rasterization pass `pass`: pass 0 chooses indexWidth from sphereCount and clears plane
// 0, pass 1 clears plane 1 in the width already chosen; both fill the depth buffer with
// kFarDepth.
void ClearPassBuffers(FrameBuffers& frame, int32_t pass, int32_t sphereCount);
