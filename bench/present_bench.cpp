// Presentation of an 800 x 700 frame: conversion to a 32-bit and an 8-bit screen, and the
// vertical smoothing, on 1 and 2 threads.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "packing/colour_schemes.h"
#include "present/display_conversion.h"
#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/smoothing.h"
#include "render/view_state.h"

namespace {

// The raster buffers are prepared at twice each of these sides, 1600 x 1400, before the image
// geometry is set to the sizes themselves.
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 700;

// A shaded-looking picture: soft discs of colour over a dark background, with a little grain.
struct Picture {
  FrameBuffers frame;
  RenderSettings settings;
  std::unique_ptr<GammaTables> gamma = std::make_unique<GammaTables>();
  ColourTable colours;
  std::unique_ptr<PresentState> present = std::make_unique<PresentState>();

  // Sizes are set before the buffers are prepared, and Paint comes last because it writes through
  // colourBuffer and colourRowPitch.
  explicit Picture(int32_t displayBits) {
    BuildGammaTables(settings, *gamma, 1.7f);
    BuildColourTable(colours);
    frame.imageWidth = present->image.width = kWidth;
    frame.imageHeight = present->image.height = kHeight;
    present->blitWidth = BlitWidthFor(kWidth);
    SetRasterGeometry(frame, kWidth, kHeight);
    bool reuse = false;
    PrepareFrameBuffers(frame, ViewState{}, 2 * kWidth, 2 * kHeight, reuse);
    // BM_Convert passes the same bit depth on in its DisplayFormat, so the pixels prepared here
    // match the format converted to.
    PrepareDisplayImage(present->image, DisplayBytesPerPixel(displayBits));
    SetImageGeometry(frame, kWidth, kHeight);
    Paint();
  }

  // Fills two rows more than the image has, so the colour buffer must hold at least 702 rows of
  // 2400 values.
  void Paint() {
    uint32_t grain = 1;
    for (int32_t r = 0; r < kHeight + 2; ++r) {
      // The pitch counts uint16_t values, not bytes, since it is added to a uint16_t pointer.
      uint16_t* row = frame.colourBuffer + static_cast<int64_t>(r) * frame.colourRowPitch;
      for (int32_t c = 0; c < kWidth; ++c) {
        // Tiles of 200 x 175 pixels, four across and four down the image, each with its disc
        // centred at x = 0, y = 0.
        const double x = (c % 200) - 100.0, y = (r % 175) - 87.0;
        const double d = std::sqrt(x * x + y * y) / 100.0;
        // Halfway out, d = 0.5 gives 0.75; from d = 1 outwards the flat background value 0.06
        // applies.
        const double light = d < 1 ? 1 - d * d : 0.06;
        // Unsigned wraparound is well defined, and the fixed seed gives the same grain in each
        // run. The top four bits become a jitter of 0 to 15, shared by the three channels of a
        // pixel.
        grain = grain * 1664525u + 1013904223u;
        const int32_t jitter = static_cast<int32_t>(grain >> 28);
        // At c = 450, r = 200 this is (2 + 1) % 3 = 0, so channel 0 gets full weight and the other
        // two 0.45.
        const int32_t hue = (c / 200 + r / 175) % 3;
        for (int ch = 0; ch < 3; ++ch) {
          const double weight = ch == hue ? 1.0 : 0.45;
          // A disc centre reaches at most 4080 * 0.98 + 15, stored as 4013, well inside 16 bits.
          row[3 * c + ch] = static_cast<uint16_t>(std::min(4080.0, 4080 * light * weight) * 0.98 + jitter);
        }
      }
    }
  }
};

// The picture is painted once, outside the timed loop, so each iteration converts the same colour
// buffer.
void BM_Convert(benchmark::State& state, int32_t displayBits) {
  Picture picture(displayBits);
  PresentState& present = *picture.present;
  const PresentContext context{*picture.gamma, picture.settings, picture.colours,
                               DisplayFormat{displayBits, 1, displayBits == 8 ? 256 : -1},
                               1, static_cast<int32_t>(state.range(0)), true};
  for (auto _ : state) {
    const PresentedImage image = PresentFrame(picture.frame, present, context);
    benchmark::DoNotOptimize(image);
    benchmark::DoNotOptimize(present.image.pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Convert32(benchmark::State& state) { BM_Convert(state, 32); }
void BM_Convert16(benchmark::State& state) { BM_Convert(state, 16); }
void BM_Convert8(benchmark::State& state) { BM_Convert(state, 8); }

// From the second iteration on, the input is the filter's own earlier output.
void BM_Smooth(benchmark::State& state) {
  Picture picture(32);
  for (auto _ : state) {
    // The filter works in place; repainting every time would measure the painting.
    SmoothColourBuffer(picture.frame, kStereoOff, static_cast<int32_t>(state.range(0)), true);
    benchmark::DoNotOptimize(picture.frame.colourBuffer[0]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The argument is the thread count. Wall-clock time is used because the main thread's CPU time
// would leave out work done on other threads.
BENCHMARK(BM_Convert32)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Convert16)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Convert8)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Smooth)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
