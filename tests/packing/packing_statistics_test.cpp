#include "packing/packing_statistics.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>

#include "packing/removal.h"
#include "tests/support/packing_run.h"

namespace {

// Counted the plain way: the curvature of every sphere in double against each power of two.
void ExpectCountsOf(const SphereList& spheres, const PackingStatistics& stats) {
  ASSERT_FALSE(stats.bands.empty());
  for (const CurvatureBand& band : stats.bands) {
    const double limit = std::ldexp(1.0, band.exponent);
    int64_t below = 0, inBand = 0;
    for (int32_t i = 0; i < spheres.sphereCount; ++i) {
      const double k = 1.0 / spheres.viewSpheres[i].radius;
      below += k < limit;
      inBand += k < limit && k >= limit / 2;
    }
    EXPECT_EQ(below, band.spheresBelow) << band.exponent;
    EXPECT_EQ(inBand, band.spheresInBand) << band.exponent;
  }
  EXPECT_EQ(spheres.sphereCount, stats.bands.back().spheresBelow);
  EXPECT_GT(stats.bands.front().spheresInBand, 0);
  EXPECT_GT(stats.bands.back().spheresInBand, 0);

  std::map<int, int64_t> generations;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) ++generations[GetGeneration(spheres, i)];
  ASSERT_EQ(generations.rbegin()->first + 1u, stats.spheresPerGeneration.size());
  for (size_t g = 0; g < stats.spheresPerGeneration.size(); ++g) {
    EXPECT_EQ(generations[static_cast<int>(g)], stats.spheresPerGeneration[g]) << g;
  }
}

int64_t SpheresBelow(const PackingStatistics& stats, int32_t exponent) {
  for (const CurvatureBand& band : stats.bands) {
    if (band.exponent == exponent) return band.spheresBelow;
  }
  return exponent < stats.bands.front().exponent ? 0 : stats.bands.back().spheresBelow;
}

}  // namespace

TEST(PackingStatistics, BandOfARadius) {
  struct Case {
    float radius;
    int32_t exponent;
  } cases[] = {
      {0.5f, 2},                        // curvature 2: first of [2, 4)
      {std::nextafter(0.5f, 1.0f), 1},  // just below 2
      {std::nextafter(0.5f, 0.0f), 2},  // just above 2
      {0.449490f, 2},                   // a start sphere, curvature 2.22
      {0.101021f, 4},                   // the central sphere, curvature 9.9
      {std::ldexp(1.0f, -11), 12},      // curvature 2048
      {std::nextafter(std::ldexp(1.0f, -11), 1.0f), 11},
      {1.0f, 1},  // curvature 1: [1, 2)
  };
  for (const Case& c : cases) EXPECT_EQ(c.exponent, BandExponent(c.radius)) << c.radius;
}

TEST(PackingStatistics, CountsMatchTheSphereList) {
  PackingRun generations;
  ASSERT_EQ(989, generations.RunGenerations(5));
  ExpectCountsOf(generations.spheres, ComputeStatistics(generations.spheres, 99));

  // After removals, including the start spheres, so that the lowest band changes.
  RemoveInitSpheres(generations.spheres);
  RemoveAboveZ(generations.spheres, 0.1f);
  ExpectCountsOf(generations.spheres, ComputeStatistics(generations.spheres, 99));

  PackingRun curvature;
  curvature.RunCurvature(7);
  ExpectCountsOf(curvature.spheres, ComputeStatistics(curvature.spheres, 7));
}

TEST(PackingStatistics, EmptyListHasNoBands) {
  SphereList spheres;
  const PackingStatistics stats = ComputeStatistics(spheres, 10);
  EXPECT_EQ(0, stats.sphereCount);
  EXPECT_TRUE(stats.bands.empty());
  EXPECT_TRUE(stats.spheresPerGeneration.empty());
  EXPECT_FALSE(stats.fit.valid);
}

// A curvature-mode run to 2^e makes every sphere below 2^e: a deeper run counts the same.
TEST(PackingStatistics, CumulativeCountsAgreeWithShallowerRuns) {
  PackingRun deep;
  deep.RunCurvature(7);
  const PackingStatistics stats = ComputeStatistics(deep.spheres, 7);
  for (int32_t e = 2; e <= 7; ++e) {
    PackingRun shallow;
    shallow.RunCurvature(e);
    int64_t below = 0;
    for (int32_t i = 0; i < shallow.spheres.sphereCount; ++i) {
      below += shallow.spheres.viewSpheres[i].radius > std::ldexp(1.0f, -e);
    }
    // Generation 1 is made whatever the limit: the central sphere lies above 2^2 and 2^3.
    EXPECT_EQ(shallow.spheres.sphereCount - (e <= 3 ? 1 : 0), below) << e;
    EXPECT_EQ(below, SpheresBelow(stats, e)) << e;
  }
}

TEST(PackingStatistics, CompleteExponentOfARun) {
  PackingRun curvature;
  curvature.RunCurvature(6);
  EXPECT_EQ(6, CompleteExponent(curvature.spheres, {true, 6, 0, false}));

  // Iteration mode: complete up to the exponent found.
  for (int32_t n : {3, 5, 6}) {
    PackingRun run;
    run.RunGenerations(n);
    const int32_t complete = CompleteExponent(run.spheres, {false, 0, n, false});
    const PackingStatistics stats = ComputeStatistics(run.spheres, complete);
    ASSERT_GE(complete, 2) << n;
    PackingRun full;
    full.RunCurvature(complete);
    const PackingStatistics fullStats = ComputeStatistics(full.spheres, complete);
    EXPECT_EQ(SpheresBelow(fullStats, complete), SpheresBelow(stats, complete)) << n;
    // After an abort the last generation proves less.
    EXPECT_LE(CompleteExponent(run.spheres, {false, 0, n, true}), complete) << n;
  }

  // A run that ran out of children before the generations asked for made them all.
  PackingRun all;
  all.RunGenerations(4);
  EXPECT_EQ(INT32_MAX, CompleteExponent(all.spheres, {false, 0, 5, false}));
}

TEST(PackingStatistics, FitOfAPowerLaw) {
  // N = 3 K^2.5 exactly (before rounding to whole spheres) over e = 2 .. 14.
  std::vector<CurvatureBand> bands;
  for (int32_t e = 2; e <= 14; ++e) {
    bands.push_back({e, std::llround(3 * std::pow(2.0, 2.5 * e)), 0});
  }
  const DimensionFit fit = FitDimension(bands, 5, 14);
  ASSERT_TRUE(fit.valid);
  EXPECT_EQ(5, fit.firstExponent);
  EXPECT_EQ(14, fit.lastExponent);
  EXPECT_NEAR(2.5, fit.dimension, 1e-5);
  EXPECT_NEAR(std::log(3.0), fit.logIntercept, 1e-4);
  EXPECT_LT(fit.standardError, 1e-5);

  // Bands outside the range do not pull the line; a bent curve shows in the standard error.
  bands[9].spheresBelow *= 2;  // e = 11
  const DimensionFit below = FitDimension(bands, 5, 10);
  EXPECT_NEAR(fit.dimension, below.dimension, 1e-5);
  const DimensionFit bent = FitDimension(bands, 5, 14);
  EXPECT_GT(bent.standardError, 1e-3);

  // Three points at least; empty bands are no points.
  EXPECT_FALSE(FitDimension(bands, 5, 6).valid);
  bands[4].spheresBelow = 0;  // e = 6
  const DimensionFit gap = FitDimension(bands, 5, 7);
  EXPECT_FALSE(gap.valid);
  EXPECT_TRUE(FitDimension(bands, 5, 8).valid);
}
