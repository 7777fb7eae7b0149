#pragma once
// A small hand-made frame for the shading tests: a W x H image (2W x 2H raster) with both index
// planes cleared, the colour buffer filled with a marker, hand-placed spheres and the default
// settings with their tables, as the frame driver leaves them just before the shading stage.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/noise.h"
#include "packing/colour_schemes.h"
#include "packing/view_sphere.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/shader.h"
#include "render/view_state.h"

inline constexpr uint16_t kUntouched = 0xFFFF;

struct ShadingScene {
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  std::unique_ptr<ColourTable> colours = std::make_unique<ColourTable>();
  std::vector<ViewSphere> spheres;

  // width x height image pixels per eye. The colour rows have room for a second eye beside the
  // first, as in side-by-side stereo.
  ShadingScene(int32_t width, int32_t height, int32_t indexWidth = kIndex16) {
    // Raster geometry, then the image geometry the shading stage runs in.
    SetRasterGeometry(frame, width, height);
    bool reuseRaster = false;
    PrepareFrameBuffers(frame, view, 2 * width, 2 * height, reuseRaster);
    std::memset(frame.indexBlock, 0, 8 * static_cast<size_t>(frame.allocWidth) * frame.allocHeight);
    frame.indexWidth = indexWidth;
    SetImageGeometry(frame, width, height);
    for (int64_t i = 0; i < frame.colourBufferValues; ++i) frame.colourBuffer[i] = kUntouched;

    BuildSpecularTable(settings, settings.specular, settings.shininess);
    ComputeLightVectors(settings);
    view.projScale = 2.0f * width * view.zoom;
    BuildColourTable(*colours);
  }

  // A sphere coloured (r, g, b); returns its code (sphere number + 1).
  int32_t AddSphere(ViewSphere sphere, float r, float g, float b) {
    const auto index = static_cast<uint16_t>(spheres.size());
    colours->floats[index][0] = r;
    colours->floats[index][1] = g;
    colours->floats[index][2] = b;
    sphere.colourIndex = index;
    spheres.push_back(sphere);
    return static_cast<int32_t>(spheres.size());
  }

  void SetCell(int32_t plane, int32_t column, int32_t row, int32_t code) {
    uint8_t* base = IndexPlane(frame, plane);
    const int64_t offset = int64_t{row} * frame.allocWidth + column;
    switch (frame.indexWidth) {
      case kIndex8:
        reinterpret_cast<int8_t*>(base)[offset] = static_cast<int8_t>(code);
        break;
      case kIndex16:
        reinterpret_cast<int16_t*>(base)[offset] = static_cast<int16_t>(code);
        break;
      default:
        reinterpret_cast<int32_t*>(base)[offset] = code;
        break;
    }
  }

  // All four cells of image pixel (x, y).
  void SetPixel(int32_t plane, int32_t x, int32_t y, int32_t code) {
    for (int32_t r = 0; r < 2; ++r) {
      for (int32_t c = 0; c < 2; ++c) SetCell(plane, 2 * x + c, 2 * y + r, code);
    }
  }

  ShadeInputs Inputs() const {
    return ShadeInputs{frame, view, settings, spheres.data(),
                       static_cast<int32_t>(spheres.size()), *colours};
  }

  void Shade(int32_t pass = 0, int32_t bandIndex = 0, int32_t bandCount = 1) {
    NoiseState noise;
    ShadeWorker(Inputs(), WorkerBand{bandIndex, bandCount, pass}, noise);
  }

  // Channel `channel` of colour buffer pixel `x` of image row y (buffer row y + 2).
  uint16_t Out(int32_t x, int32_t y, int32_t channel) const {
    return frame.colourBuffer[int64_t{y + 2} * frame.colourRowPitch + 3 * x + channel];
  }
};

// A view record for a sphere drawn at (screenX, screenY) with screenRadius, centre depth `depth`.
inline ViewSphere OnScreen(float screenX, float screenY, float screenRadius, float depth = 0) {
  ViewSphere s;
  s.screenX = screenX;
  s.screenY = screenY;
  s.screenRadius = screenRadius;
  s.viewDepth = depth;
  s.radius = screenRadius;
  return s;
}

// A noise state whose next `draws` values all give zero surface jitter ((value mod 33) = 16), so
// that a sample lands exactly where it is asked for.
inline NoiseState ZeroJitterNoise(int draws) {
  for (uint32_t seed = 1;; ++seed) {
    NoiseState probe{seed};
    bool zero = true;
    for (int i = 0; i < draws && zero; ++i) zero = NextNoise(probe) % 33 == 16;
    if (zero) return NoiseState{seed};
  }
}
