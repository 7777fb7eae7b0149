#pragma once
// What the processor offers the renderer. cpuHasSse picks the rounding variant of the
// rasterizer (and of the shader); without cpuHasSse2 every render stage runs as one band.
// cpuHasSse2 and cpuHasAvx2 also let the rasterizer draw four or eight pixels at a time.

#include <cstdint>

struct ProcessorFeatures {
  int32_t cpuHasSse = 0;
  int32_t cpuHasSse2 = 0;
  int32_t cpuHasSse41 = 0;
  int32_t cpuHasAvx2 = 0;  // and the system saves the wide registers
};

// The features of the processor this program runs on; all 0 on processors without them (and
// on other architectures).
ProcessorFeatures DetectProcessorFeatures();
