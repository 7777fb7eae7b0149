#pragma once
// Runs one render stage in bands through RunParallel (base/parallel.h), band i as its index i:
// band 0 on the calling thread, the others on fresh threads created for this stage alone, all
// joined before RunStage returns, and a band that throws is rethrown only after that join. A
// band that runs out of memory (std::bad_alloc, also from starting the threads) ends the program
// through FatalOutOfMemory, on the calling thread once every band has returned: no band ever
// ends the process while others still run. The join is the only synchronisation between a stage
// and the next: bands write disjoint sphere records or rows, and everything they read is written
// by the caller only between stages.
//
// A stage body is called as body(const WorkerBand&, NoiseState&). Each band gets a noise state
// of its own, derived from the stage's noise seed and the band index. A count outside
// 1 .. kMaxBands is clamped into it.

#include <algorithm>
#include <cstdint>

#include "base/noise.h"
#include "base/out_of_memory.h"
#include "base/parallel.h"
#include "base/worker_band.h"

// The most bands a stage is split into.
inline constexpr int32_t kMaxBands = 16;

template <typename Body>
void RunStage(const Body& body, int32_t count, int32_t pass, uint32_t noiseSeed) {
  count = std::clamp(count, 1, kMaxBands);
  WorkerBand bands[kMaxBands];
  NoiseState noise[kMaxBands];
  for (int32_t i = 0; i < count; ++i) {
    bands[i] = WorkerBand{i, count, pass};
    noise[i] = BandNoise(noiseSeed, i);
  }
  FatalOnAllocationFailure(
      [&] { RunParallel(count, [&](int32_t i) { body(bands[i], noise[i]); }); });
}
