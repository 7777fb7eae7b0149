#pragma once
// How many bands each render stage is split into (see base/band_stage.h), from the processor's
// features, the worker limit and the size of the stage's work.

#include <algorithm>
#include <cstdint>

#include "base/band_stage.h"
#include "base/processor_features.h"

// Caps a stage's desired band count by the worker limit and the band table: 1 .. kMaxBands.
inline int32_t LimitBandCount(int32_t desired, int32_t threadCount) {
  return std::clamp(std::min(desired, threadCount), 1, kMaxBands);
}

// Band counts of the render stages. Without SSE2 every stage is a single band.
int32_t RotationBandCount(const ProcessorFeatures& features, int32_t threadCount,
                          int32_t sphereCount);
int32_t RasterBandCount(const ProcessorFeatures& features, int32_t threadCount);
int32_t ShadeBandCount(const ProcessorFeatures& features, int32_t threadCount,
                       int32_t imageHeight);
