/*
 * Checks the statistics of a packing as text columns, as an estimate line, as a tab-separated
 * table and as a plot layout. Some tests run a real calculation through PackingRun and hand its
 * spheres to ComputeStatistics; others use PowerLaw, whose bands follow a known dimension. The
 * text columns are parsed again and compared with the figures they were made from, while the plot
 * is checked by its pixel positions and tick labels.
 */
#include "session/statistics_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/support/packing_run.h"

namespace {

// Builds bands with counts of 0.25 x 2^(dimension x e), a straight line of slope `dimension` when
// log2 of the count is drawn over e. For dimension 2 and e = 3 the count is 0.25 x 64 = 16. With
// 2.5 it is 45.25, rounded to 45, so such bands follow the law only nearly. The fit spans all the
// bands, and no generations are filled in.
PackingStatistics PowerLaw(int32_t first, int32_t last, double dimension) {
  PackingStatistics stats;
  for (int32_t e = first; e <= last; ++e) {
    stats.bands.push_back({e, std::llround(0.25 * std::pow(2.0, dimension * e)), 0});
  }
  stats.fit = FitDimension(stats.bands, first, last);
  return stats;
}

}  // namespace

TEST(StatisticsColumns, OneLinePerBandAndGeneration) {
  PackingRun run;
  run.RunCurvature(7);
  const PackingStatistics stats = ComputeStatistics(run.spheres, 7);
  std::istringstream text(StatisticsColumns(stats));
  std::string line;
  std::getline(text, line);  // header
  for (const CurvatureBand& band : stats.bands) {
    ASSERT_TRUE(std::getline(text, line));
    int e = 0;
    double k = 0;
    long long below = 0, inBand = 0;
    // sscanf returns how many fields it converted, so 4 means that the whole row could be read.
    ASSERT_EQ(4, std::sscanf(line.c_str(), "%d %lf %lld %lld", &e, &k, &below, &inBand)) << line;
    EXPECT_EQ(band.exponent, e);
    EXPECT_EQ(std::ldexp(1.0, e), k);
    EXPECT_EQ(band.spheresBelow, below);
    EXPECT_EQ(band.spheresInBand, inBand);
  }
  // An empty line separates the bands from the generations.
  std::getline(text, line);
  EXPECT_EQ("", line);
  std::getline(text, line);  // header
  for (size_t g = 0; g < stats.spheresPerGeneration.size(); ++g) {
    ASSERT_TRUE(std::getline(text, line));
    size_t generation = 0;
    long long count = 0;
    ASSERT_EQ(2, std::sscanf(line.c_str(), "%zu %lld", &generation, &count)) << line;
    EXPECT_EQ(g, generation);
    EXPECT_EQ(stats.spheresPerGeneration[g], count);
  }
  // Nothing may follow the last generation.
  EXPECT_FALSE(std::getline(text, line));
}

TEST(StatisticsEstimate, NamesTheFitOrItsAbsence) {
  DimensionFit fit;
  fit.valid = true;
  fit.dimension = 2.47339;
  fit.standardError = 0.000557;
  fit.firstExponent = 7;
  fit.lastExponent = 11;
  // Both figures are rounded to four decimals: 2.47339 gives 2.4734 and 0.000557 gives 0.0006.
  EXPECT_EQ("Dimension 2.4734 +- 0.0006 from K = 2^7 .. 2^11", EstimateText(fit));
  fit.valid = false;
  // Searching backwards from position 0 can match only at the start of the text. The old figures
  // are still in `fit`, so `valid` alone decides the wording.
  EXPECT_EQ(0u, EstimateText(fit).rfind("No dimension", 0));
}

TEST(StatisticsClipboard, TablesWithTabs) {
  const PackingStatistics stats = PowerLaw(2, 9, 2.5);
  const std::string text = StatisticsClipboardText(stats);
  EXPECT_EQ(0u, text.rfind("exponent\tcurvature_below\tspheres_below\tspheres_in_band\n", 0));
  EXPECT_EQ(std::string::npos, text.find(','));
  // The bands start at exponent 2, so index 7 is exponent 9, with 2^9 = 512 as its curvature. The
  // leading line break ties the match to the start of a row.
  EXPECT_NE(std::string::npos,
            text.find("\n9\t512\t" + std::to_string(stats.bands[7].spheresBelow)));
}

TEST(StatisticsPlot, PointsAndLineInsideTheFrame) {
  PackingRun run;
  run.RunCurvature(9);
  const PackingStatistics stats = ComputeStatistics(run.spheres, 9);
  ASSERT_TRUE(stats.fit.valid);
  const StatisticsPlot plot = LayOutPlot(stats, 300, 200);
  EXPECT_EQ(kPlotLabelWidth, plot.left);
  EXPECT_EQ(300 - kPlotMargin, plot.right);
  EXPECT_EQ(200 - kPlotLabelHeight, plot.bottom);
  ASSERT_EQ(stats.bands.size(), plot.points.size());
  EXPECT_EQ(plot.left, plot.points.front().x);
  EXPECT_EQ(plot.right, plot.points.back().x);
  for (size_t i = 1; i < plot.points.size(); ++i) {
    EXPECT_GT(plot.points[i].x, plot.points[i - 1].x) << i;
    EXPECT_LT(plot.points[i].y, plot.points[i - 1].y) << i;  // more spheres: higher up
  }
  for (const PlotPoint& p : plot.points) {
    EXPECT_GE(p.y, plot.top);
    EXPECT_LE(p.y, plot.bottom);
  }
  // The line runs close to the points it was fitted to.
  ASSERT_TRUE(plot.hasLine);
  // Turns an exponent into an index, which works only while the bands have consecutive exponents.
  const PlotPoint& first = plot.points[stats.fit.firstExponent - stats.bands.front().exponent];
  EXPECT_EQ(first.x, plot.lineFrom.x);
  // A fitted line need not pass through its points, hence the 3 pixels; the x positions must agree
  // exactly.
  EXPECT_NEAR(first.y, plot.lineFrom.y, 3);
  EXPECT_EQ(plot.points.back().x, plot.lineTo.x);
  EXPECT_NEAR(plot.points.back().y, plot.lineTo.y, 3);
  EXPECT_EQ(stats.bands.size(), plot.kTicks.size());
  EXPECT_EQ("2^9", plot.kTicks.back().label);
  // The count axis ends at a whole power of ten: 1.1 million lies above 10^6, so the top tick is
  // 10^7.
  EXPECT_EQ("10^7", plot.nTicks.back().label);  // 1.1 million spheres
  EXPECT_EQ(plot.bottom, plot.nTicks.front().position);
  EXPECT_EQ(plot.top, plot.nTicks.back().position);
}

TEST(StatisticsPlot, ExactPowerLawLiesOnItsLine) {
  const StatisticsPlot plot = LayOutPlot(PowerLaw(3, 12, 2.0), 400, 300);
  ASSERT_TRUE(plot.hasLine);
  EXPECT_EQ(plot.points.front().x, plot.lineFrom.x);
  // For dimension 2 the counts are whole numbers without rounding, so a single pixel of tolerance
  // is enough.
  EXPECT_NEAR(plot.points.front().y, plot.lineFrom.y, 1);
  EXPECT_NEAR(plot.points.back().y, plot.lineTo.y, 1);
}

TEST(StatisticsPlot, EmptyAndSingleBand) {
  const StatisticsPlot empty = LayOutPlot(PackingStatistics{}, 300, 200);
  EXPECT_TRUE(empty.points.empty());
  EXPECT_FALSE(empty.hasLine);

  PackingStatistics one;
  one.bands.push_back({2, 4, 4});
  const StatisticsPlot single = LayOutPlot(one, 300, 200);
  ASSERT_EQ(1u, single.points.size());
  // With one band there is no range of exponents to spread over the width, so the point goes to
  // the middle, and one point gives no line.
  EXPECT_EQ((single.left + single.right) / 2, single.points[0].x);
  EXPECT_FALSE(single.hasLine);

  // A plot too small for its labels still has a frame of at least one pixel.
  const StatisticsPlot tiny = LayOutPlot(one, 10, 10);
  EXPECT_GT(tiny.right, tiny.left);
  EXPECT_GT(tiny.bottom, tiny.top);
}
