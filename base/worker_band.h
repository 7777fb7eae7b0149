#pragma once
// One band of a render stage: the stage's work is split into bandCount half-open ranges and
// band i takes [i x total / bandCount, (i + 1) x total / bandCount).

#include <cstdint>

struct WorkerBand {
  int32_t bandIndex = 0;
  int32_t bandCount = 1;
  int32_t pass = 0;  // 0 first pass, 1 second stereo pass
};

inline int32_t BandBegin(const WorkerBand& band, int32_t total) {
  return static_cast<int32_t>(int64_t{band.bandIndex} * total / band.bandCount);
}
inline int32_t BandEnd(const WorkerBand& band, int32_t total) {
  return static_cast<int32_t>(int64_t{band.bandIndex + 1} * total / band.bandCount);
}
