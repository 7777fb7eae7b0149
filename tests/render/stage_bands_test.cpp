#include "render/stage_bands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StageBandsTest, BandCounts) {
  const ProcessorFeatures sse2{1, 1, 0};
  const ProcessorFeatures noSse2{1, 0, 0};
  struct Case {
    ProcessorFeatures features;
    int32_t threadCount, sphereCount, imageHeight;
    int32_t rotation, raster, shading;
  };
  const Case cases[] = {
      {sse2, 1, 11159, 700, 1, 1, 1},   // one processor: everything on the calling thread
      {sse2, 2, 5, 8, 2, 2, 2},         // two: both, even for a few spheres
      {sse2, 2, 11159, 7, 2, 2, 1},     // an image below 8 rows is shaded in one band
      {sse2, 16, 100, 64, 4, 4, 8},
      {sse2, 16, 99, 63, 1, 4, 4},
      {sse2, 16, 100, 31, 4, 4, 2},
      {sse2, 3, 100, 700, 3, 3, 3},     // the worker limit caps every stage
      {noSse2, 16, 11159, 700, 1, 1, 1},
      {noSse2, 2, 11159, 700, 1, 1, 1},
      {sse2, 0, 11159, 700, 1, 1, 1},   // a nonsensical limit still gives one band
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.features.cpuHasSse2) + "/" +
                              std::to_string(c.threadCount) + "/" +
                              std::to_string(c.sphereCount) + "/" +
                              std::to_string(c.imageHeight);
    EXPECT_EQ(RotationBandCount(c.features, c.threadCount, c.sphereCount), c.rotation) << label;
    EXPECT_EQ(RasterBandCount(c.features, c.threadCount), c.raster) << label;
    EXPECT_EQ(ShadeBandCount(c.features, c.threadCount, c.imageHeight), c.shading) << label;
  }
  EXPECT_EQ(LimitBandCount(40, 64), kMaxBands);
}

}  // namespace
