#pragma once
// The memory one frame is drawn into. A W x H image per eye is rasterized at 2W x 2H into a
// depth buffer and an index plane (sphere number per raster pixel), shaded into a 16-bit RGB
// colour buffer (bottom row first) and converted into the display image (top row first).
//
// Index plane entries: 0 background, k the surface of sphere k - 1, -k the flat cut face of
// sphere k - 1. Entries are 8, 16 or 32 bits wide (indexWidth 2, 1, 0), chosen per frame from
// the sphere count. Both planes live in one block of 8 bytes per raster pixel: plane 0 at its
// start, plane 1 at byte 4 x n.

#include <cstdint>

inline constexpr float kFarDepth = 1e19f;  // bit pattern 0x5F0AC723

enum IndexWidth : int32_t { kIndex32 = 0, kIndex16 = 1, kIndex8 = 2 };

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

  // The display-format image and the error rows of its conversion (8 bands x 2 rows of
  // displayWidth x 3 terms).
  int32_t displayWidth = 0, displayHeight = 0;
  uint8_t* displayImage = nullptr;
  int32_t displayPitch = 0;                 // pitch (in pixels) at the last reallocation
  int16_t* ditherRows = nullptr;

  // Reallocation bookkeeping; -1 means nothing is allocated yet.
  int64_t pixelCapacity = -1, colourCapacity = -1, displayCapacity = -1, ditherCapacity = -1;

  int32_t packingReady = 0;  // 1 once a packing exists; until then frames draw the empty pane

  FrameBuffers() = default;
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;
  ~FrameBuffers();
};

// Start of index plane `pass` (0 or 1) in the shared block.
inline uint8_t* IndexPlane(const FrameBuffers& frame, int32_t pass) {
  return frame.indexBlock + static_cast<int64_t>(pass) * 4 * frame.allocWidth * frame.allocHeight;
}
