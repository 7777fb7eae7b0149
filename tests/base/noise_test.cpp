/*
 * Checks that the noise generator repeats exactly for the same seed and band, differs between
 * them, and can skip ahead to the state that single draws reach.
 */
#include "base/noise.h"

#include <gtest/gtest.h>

namespace {

TEST(NoiseTest, DependsOnSeedAndBand) {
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
  // A default state starts at 1, so the first draw is 1103527590 >> 16 = 16838.
  EXPECT_EQ(NextNoise(noise), static_cast<int32_t>(((1u * 1103515245u + 12345u) >> 16) & 0x7FFF));
  EXPECT_EQ(noise.state, 1103527590u);
}

}  // namespace

TEST(NoiseTest, SkippingLandsWhereDrawingDoes) {
  for (uint32_t start : {1u, 0u, 0xDEADBEEFu}) {
    NoiseState drawn{start};
    uint64_t done = 0;
    // Ascending, because drawn carries on from the previous count.
    for (uint64_t draws : {0u, 1u, 2u, 3u, 1000u, 65537u}) {
      while (done < draws) {
        NextNoise(drawn);
        ++done;
      }
      EXPECT_EQ(SkipNoise(NoiseState{start}, draws).state, drawn.state) << start << " " << draws;
    }
  }
}
