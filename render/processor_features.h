#pragma once
// What the processor offers the renderer. cpuHasSse picks the rounding variant of the
// rasterizer (and of the shader); without cpuHasSse2 every render stage runs as one band.

#include <cstdint>

struct ProcessorFeatures {
  int32_t cpuHasSse = 0;
  int32_t cpuHasSse2 = 0;
  int32_t cpuHasSse41 = 0;
};

// The features of the processor this program runs on; all 0 on processors without them (and
// on other architectures).
ProcessorFeatures DetectProcessorFeatures();
