#include "base/band_stage.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// What one band saw: written only by the band itself.
struct BandRecord {
  WorkerBand band;
  uint32_t firstNoise = 0;
  std::thread::id thread;
  int calls = 0;
};

TEST(BandStageTest, EveryBandRunsOnceWithItsOwnRecordAndNoise) {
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

TEST(BandStageTest, BandCountIsClampedToTheTable) {
  int32_t seenCount[kMaxBands] = {};
  RunStage([&](const WorkerBand& band, NoiseState&) { seenCount[band.bandIndex] = band.bandCount; },
           0, 0, 0);
  EXPECT_EQ(seenCount[0], 1);
  EXPECT_EQ(seenCount[1], 0);
  RunStage([&](const WorkerBand& band, NoiseState&) { seenCount[band.bandIndex] = band.bandCount; },
           40, 0, 0);
  for (int32_t count : seenCount) EXPECT_EQ(count, kMaxBands);
}

}  // namespace
