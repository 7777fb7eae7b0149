#include "render/worker_fanout.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(WorkerFanoutTest, BandCounts) {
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

// What one band saw: written only by the band itself.
struct BandRecord {
  WorkerBand band;
  uint32_t firstNoise = 0;
  std::thread::id thread;
  int calls = 0;
};

TEST(WorkerFanoutTest, EveryBandRunsOnceWithItsOwnRecordAndNoise) {
  for (int32_t count : {1, 2, 4, 16}) {
    std::vector<BandRecord> records(kMaxBands);
    RunStage(
        [&](const WorkerBand& band, NoiseState& noise) {
          BandRecord& record = records[band.bandIndex];
          record.band = band;
          record.firstNoise = noise.state;
          record.thread = std::this_thread::get_id();
          ++record.calls;
        },
        count, 1, 1234u);
    for (int32_t i = 0; i < kMaxBands; ++i) {
      const BandRecord& record = records[i];
      if (i >= count) {
        EXPECT_EQ(record.calls, 0) << count;
        continue;
      }
      EXPECT_EQ(record.calls, 1) << count << " band " << i;
      EXPECT_EQ(record.band.bandIndex, i);
      EXPECT_EQ(record.band.bandCount, count);
      EXPECT_EQ(record.band.pass, 1);
      EXPECT_EQ(record.firstNoise, BandNoise(1234u, i).state);
      // Band 0 works on the calling thread, every other band on a thread of its own (whose
      // id may be reused once it ended, so only the caller's id is compared).
      EXPECT_EQ(record.thread == std::this_thread::get_id(), i == 0) << count << " band " << i;
      for (int32_t j = 0; j < i; ++j) EXPECT_NE(record.firstNoise, records[j].firstNoise);
    }
  }
}

TEST(WorkerFanoutTest, BandCountIsClampedToTheTable) {
  int32_t seenCount[kMaxBands] = {};
  RunStage([&](const WorkerBand& band, NoiseState&) { seenCount[band.bandIndex] = band.bandCount; },
           0, 0, 0);
  EXPECT_EQ(seenCount[0], 1);
  EXPECT_EQ(seenCount[1], 0);
  RunStage([&](const WorkerBand& band, NoiseState&) { seenCount[band.bandIndex] = band.bandCount; },
           40, 0, 0);
  for (int32_t count : seenCount) EXPECT_EQ(count, kMaxBands);
}

TEST(WorkerFanoutTest, NoiseDependsOnSeedAndBand) {
  NoiseState a = BandNoise(7, 0), b = BandNoise(7, 0), c = BandNoise(8, 0), d = BandNoise(7, 1);
  EXPECT_EQ(a.state, b.state);
  EXPECT_NE(a.state, c.state);
  EXPECT_NE(a.state, d.state);
  NoiseState source;
  const uint32_t first = NextStageSeed(source);
  const uint32_t second = NextStageSeed(source);
  EXPECT_NE(first, second);
  NoiseState replay;
  EXPECT_EQ(NextStageSeed(replay), first);
  // The generator itself: state x 1103515245 + 12345, 15 bits from bit 16.
  NoiseState noise;
  EXPECT_EQ(NextNoise(noise), static_cast<int32_t>(((1u * 1103515245u + 12345u) >> 16) & 0x7FFF));
  EXPECT_EQ(noise.state, 1103527590u);
}

}  // namespace
