#include "base/band_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "base/out_of_memory.h"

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

// Where the out-of-memory handler was called: the stage's calling thread or another, and how
// many bands had returned by then.
std::thread::id stageCaller;
std::atomic<int> bandsReturned{0};

void ReportWhereMemoryRanOut() {
  std::fprintf(stderr, "memerr on the %s after %d bands\n",
               std::this_thread::get_id() == stageCaller ? "caller" : "worker",
               bandsReturned.load());
  std::exit(1);
}

TEST(BandStageDeathTest, ABandOutOfMemoryEndsTheProgramOnTheCallerOnceEveryBandReturned) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        stageCaller = std::this_thread::get_id();
        SetOutOfMemoryHandler(ReportWhereMemoryRanOut);
        RunStage(
            [](const WorkerBand& band, NoiseState&) {
              if (band.bandIndex == 1) throw std::bad_alloc();
              // The others still work when band 1 fails.
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              ++bandsReturned;
            },
            4, 0, 0);
      },
      ::testing::ExitedWithCode(1), "memerr on the caller after 3 bands");
}

}  // namespace
