#include "render/smoothing.h"

#include <algorithm>
#include <cstring>

#include "base/out_of_memory.h"
#include "base/parallel.h"

int32_t SmoothedValues(const FrameBuffers& frame, StereoMode stereoMode) {
  const int32_t views = stereoMode != kStereoOff ? 2 : 1;
  const int32_t values = 3 * std::max(frame.renderWidth, 0) * views;
  // A row never holds more than the buffer's pitch.
  return std::min(values, std::max(frame.colourRowPitch, 0));
}

void SmoothHalf(FrameBuffers& frame, StereoMode stereoMode, int32_t part) {
  const int32_t h = frame.renderHeight;
  if (h <= 0 || !frame.colourBuffer) return;
  const int32_t w = SmoothedValues(frame, stereoMode);
  const int32_t from = part == 1 ? w / 2 : 0;
  const int32_t to = part == 0 ? w / 2 : w;
  if (to <= from) return;
  const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(to - from);
  const int64_t pitch = frame.colourRowPitch;
  uint16_t* const base = frame.colourBuffer + from;
  auto row = [&](int32_t i) { return base + i * pitch; };

  std::memcpy(row(0), row(2), bytes);
  const int32_t count = to - from;
  for (int32_t i = 1; i <= h - 2; ++i) {
    uint16_t* __restrict out = row(i);
    const uint16_t* __restrict below = row(i + 1);
    const uint16_t* __restrict middle = row(i + 2);
    const uint16_t* __restrict above = row(i + 3);
    // Blocks of a fixed length let the compiler use vector instructions without a cost model.
    int32_t v = 0;
    for (; v + 16 <= count; v += 16) {
      for (int32_t k = 0; k < 16; ++k) {
        out[v + k] =
            static_cast<uint16_t>((below[v + k] + 2 * middle[v + k] + above[v + k]) >> 2);
      }
    }
    for (; v < count; ++v) {
      out[v] = static_cast<uint16_t>((below[v] + 2 * middle[v] + above[v]) >> 2);
    }
  }
  if (h >= 2) std::memcpy(row(h - 1), row(h + 1), bytes);
}

void SmoothColourBuffer(FrameBuffers& frame, StereoMode stereoMode, int32_t threadCount,
                        bool cpuHasSse2) {
  const bool twoThreads = threadCount == 2 || (threadCount > 2 && cpuHasSse2);
  if (!twoThreads) {
    SmoothHalf(frame, stereoMode, 2);
    return;
  }
  // Part 0, the left half, runs here and part 1, the right half, on a worker; the conversion
  // reads both, and RunParallel returns only when both are done. Starting the worker takes
  // memory, whose lack is fatal here, after the join.
  FatalOnAllocationFailure([&] {
    RunParallel(2, [&frame, stereoMode](int32_t half) { SmoothHalf(frame, stereoMode, half); });
  });
}
