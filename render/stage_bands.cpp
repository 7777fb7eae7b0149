/*
 * Each function picks a band count from the size of its stage's work and lets LimitBandCount lower
 * it to the worker limit.
 */
#include "render/stage_bands.h"

int32_t RotationBandCount(const ProcessorFeatures& features, int32_t threadCount,
                          int32_t sphereCount) {
  int32_t desired;
  if (features.cpuHasSse2 == 0 || threadCount <= 1) {
    desired = 1;
  } else if (threadCount == 2) {
    desired = 4;  // both processors, even for a handful of spheres
  } else {
    // A few spheres are rotated faster than threads are created.
    desired = sphereCount > 99 ? 4 : 1;
  }
  // With two threads the 4 asked for comes out as 2, and a threadCount of 0 still gives one band.
  return LimitBandCount(desired, threadCount);
}

int32_t RasterBandCount(const ProcessorFeatures& features, int32_t threadCount) {
  return LimitBandCount(features.cpuHasSse2 != 0 ? 4 : 1, threadCount);
}

int32_t ShadeBandCount(const ProcessorFeatures& features, int32_t threadCount,
                       int32_t imageHeight) {
  int32_t desired;
  // Once an image is split, a band averages at least four rows: 8 rows make 2 bands, 32 make 4, 64
  // make 8.
  if (features.cpuHasSse2 == 0 || imageHeight <= 7) {
    desired = 1;
  } else if (imageHeight <= 31) {
    desired = 2;
  } else if (imageHeight <= 63) {
    desired = 4;
  } else {
    desired = 8;
  }
  return LimitBandCount(desired, threadCount);
}
