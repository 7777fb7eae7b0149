#pragma once
// A frame the way the shader and the smoothing filter leave it: buffers sized by
// PrepareFrameBuffers for a pane, image geometry W x H per eye, and pixels set by hand in the
// colour buffer (bottom row first).

#include <cstdint>

#include "render/frame_buffers.h"
#include "render/view_state.h"

struct ColourFrame {
  FrameBuffers frame;
  int32_t width = 0, height = 0;  // W x H per eye
  int32_t viewsAcross = 1;

  // A pane of paneWidth x paneHeight; the per-eye image follows it as in the frame driver.
  ColourFrame(int32_t paneWidth, int32_t paneHeight, bool preview = false, int32_t across = 1)
      : viewsAcross(across) {
    frame.imageWidth = paneWidth;
    frame.imageHeight = paneHeight;
    frame.imageCentreX = paneWidth / 2;
    frame.imageCentreY = paneHeight / 2;
    frame.previewMode = preview ? 1 : 0;
    width = (preview ? paneWidth / 2 : paneWidth) / across;
    height = preview ? paneHeight / 2 : paneHeight;
    ViewState view;
    view.stereoMode = across == 2 ? kStereoParallel : kStereoOff;
    bool reuse = false;
    SetRasterGeometry(frame, width, height);
    PrepareFrameBuffers(frame, view, 2 * width, 2 * height, reuse);
    SetImageGeometry(frame, width, height);
  }

  // Pixel c of image row r (row 0 at the bottom); c counts across both eyes.
  uint16_t* Pixel(int32_t c, int32_t r) {
    return frame.colourBuffer + static_cast<int64_t>(r) * frame.colourRowPitch + 3 * c;
  }
  void Set(int32_t c, int32_t r, uint16_t red, uint16_t green, uint16_t blue) {
    uint16_t* p = Pixel(c, r);
    p[0] = red;
    p[1] = green;
    p[2] = blue;
  }
  void Fill(uint16_t red, uint16_t green, uint16_t blue) {
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t c = 0; c < width * viewsAcross; ++c) Set(c, r, red, green, blue);
    }
  }
  // Deterministic pseudo-random samples 0 .. 4080.
  void FillNoise(uint32_t seed) {
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t c = 0; c < 3 * width * viewsAcross; ++c) {
        seed = seed * 1664525u + 1013904223u;
        frame.colourBuffer[static_cast<int64_t>(r) * frame.colourRowPitch + c] =
            static_cast<uint16_t>((seed >> 8) % 4081);
      }
    }
  }

};
