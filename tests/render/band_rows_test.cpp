#include "render/band_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/worker_band.h"

namespace {

// What a band's rows cost in a model of a frame: a fixed part for walking the sphere list, and
// per row a density with a busy stretch, as the middle of a packing is.
double BandCost(int32_t first, int32_t end, int32_t height) {
  double cost = 0.05;
  for (int32_t y = first; y < end; ++y) {
    const double t = (y + 0.5) / height;
    cost += 0.001 + (t > 0.2 && t < 0.45 ? 0.01 : 0.0);
  }
  return cost;
}

void ExpectCovers(const BandRows& rows, int32_t count, int32_t height) {
  ASSERT_EQ(rows.count, count);
  EXPECT_EQ(rows.start[0], 0);
  EXPECT_EQ(rows.start[count], height);
  for (int32_t i = 0; i < count; ++i) EXPECT_LT(rows.start[i], rows.start[i + 1]) << i;
}

}  // namespace

TEST(BandRows, EvenSplitIsTheBandsOwn) {
  for (int32_t count : {1, 2, 3, 4, 16}) {
    for (int32_t height : {0, 7, 1400}) {
      const BandRows rows = EvenBandRows(count, height);
      ASSERT_EQ(rows.count, count);
      for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(rows.start[i], BandBegin(WorkerBand{i, count, 0}, height));
        EXPECT_EQ(rows.start[i + 1], BandEnd(WorkerBand{i, count, 0}, height));
      }
    }
  }
}

// Frames of the model: the borders move rows from the slow bands to the fast ones until the
// bands take about as long, whatever the band count.
TEST(BandRows, LearningEvensOutTheBands) {
  constexpr int32_t kHeight = 1400;
  for (int32_t count : {2, 3, 4}) {
    RowBalance balance;
    double first = 0, last = 0;
    for (int frame = 0; frame < 12; ++frame) {
      const BandRows rows = BalancedBandRows(balance, count, kHeight);
      ExpectCovers(rows, count, kHeight);
      double seconds[kMaxBands];
      double slowest = 0, fastest = INFINITY;
      for (int32_t i = 0; i < count; ++i) {
        seconds[i] = BandCost(rows.start[i], rows.start[i + 1], kHeight);
        slowest = std::max(slowest, seconds[i]);
        fastest = std::min(fastest, seconds[i]);
      }
      (frame == 0 ? first : last) = slowest / fastest;
      LearnRowBalance(balance, rows, seconds);
    }
    EXPECT_GT(first, 1.5) << count;  // the model is uneven to begin with
    EXPECT_LT(last, 1.05) << count;
  }
}

// One band far slower (another program held its core) moves the border only part of the way,
// and no band is ever left without rows.
TEST(BandRows, OneSlowFrameMovesTheBordersPartOfTheWay) {
  RowBalance balance;
  const BandRows even = EvenBandRows(2, 1000);
  const double seconds[] = {1.0, 0.001};
  LearnRowBalance(balance, even, seconds);
  const BandRows rows = BalancedBandRows(balance, 2, 1000);
  ExpectCovers(rows, 2, 1000);
  EXPECT_LT(rows.start[1], 500);
  EXPECT_GT(rows.start[1], 250);
  for (int frame = 0; frame < 20; ++frame) {
    LearnRowBalance(balance, BalancedBandRows(balance, 2, 1000), seconds);
  }
  const BandRows squeezed = BalancedBandRows(balance, 2, 1000);
  ExpectCovers(squeezed, 2, 1000);
  EXPECT_GE(squeezed.start[1], 100);  // a quarter of the even share at least
}

// What cannot be learnt from leaves the balance as it was, and the even split stands where the
// shares do not fit the frame.
TEST(BandRows, EvenSplitWhereNothingFits) {
  RowBalance balance;
  const double seconds[] = {0.3, 0.1};
  LearnRowBalance(balance, EvenBandRows(2, 1000), seconds);
  ASSERT_EQ(balance.count, 2);
  ASSERT_FALSE(BalancedBandRows(balance, 2, 1000) == EvenBandRows(2, 1000));

  struct Case {
    const char* name;
    int32_t count, height;
    bool held;
  } cases[] = {{"another band count", 3, 1000, false},
               {"a raster of fewer than four rows a band", 2, 7, false},
               {"held for cut faces", 2, 1000, true}};
  for (const Case& c : cases) {
    RowBalance held = balance;
    held.evenHeld = c.held;
    EXPECT_TRUE(BalancedBandRows(held, c.count, c.height) == EvenBandRows(c.count, c.height))
        << c.name;
  }

  const RowBalance before = balance;
  const double nothing[] = {0, 0};
  const double broken[] = {NAN, 0.2};
  const double infinite[] = {INFINITY, 0.2};
  for (const double* times : {nothing, broken, infinite}) {
    LearnRowBalance(balance, BalancedBandRows(balance, 2, 1000), times);
    EXPECT_EQ(balance.share[0], before.share[0]);
  }
}

// The raster's rows stay as they were until a border of the balanced split is `slack` rows or
// more away from them; they go to the even split whenever it is held.
TEST(BandRows, SteadyRowsMoveOnlyBeyondTheSlack) {
  RowBalance balance;
  balance.count = 2;
  balance.share[0] = 0.5;
  balance.share[1] = 0.5;
  BandRows before = EvenBandRows(2, 400);
  struct Case {
    double firstShare;
    int32_t expectedBorder;
  } cases[] = {{0.5, 200}, {0.52, 200}, {0.5475, 200}, {0.55, 220}, {0.4, 160}};
  for (const Case& c : cases) {
    balance.share[0] = c.firstShare;
    balance.share[1] = 1 - c.firstShare;
    const BandRows rows = SteadyBandRows(balance, before, 2, 400, 20);
    EXPECT_EQ(rows.start[1], c.expectedBorder) << c.firstShare;
    EXPECT_EQ(rows.start[2], 400);
  }
  balance.share[0] = 0.7;
  balance.share[1] = 0.3;
  before = BalancedBandRows(balance, 2, 400);
  balance.evenHeld = true;
  EXPECT_TRUE(SteadyBandRows(balance, before, 2, 400, 20) == EvenBandRows(2, 400));
  balance.evenHeld = false;
  EXPECT_TRUE(SteadyBandRows(balance, before, 2, 500, 20) == BalancedBandRows(balance, 2, 500))
      << "another height";
  EXPECT_TRUE(SteadyBandRows(balance, BandRows{}, 2, 400, 20) == before) << "no rows before";
}
