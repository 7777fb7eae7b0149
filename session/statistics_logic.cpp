/*
 * Renders packing statistics as text and as plot geometry. The text functions format through fixed
 * buffers. LayOutPlot fixes the frame first, then derives the axes from the bands that hold
 * spheres, and finally sends points, fitted line and ticks through the same two scaling lambdas,
 * so that they all line up.
 */
#include "session/statistics_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "packing/statistics_table.h"

std::string StatisticsColumns(const PackingStatistics& stats) {
  std::string text;
  char line[96];
  // Narrow enough for the dialog's table: 35 million spheres still fit.
  std::snprintf(line, sizeof line, "%3s %6s %9s %9s\n", "e", "K", "N(k<K)", "K/2<=k<K");
  text += line;
  for (const CurvatureBand& band : stats.bands) {
    // K is 2 to the band's exponent, so exponent 7 prints as 128.
    std::snprintf(line, sizeof line, "%3d %6.0f %9lld %9lld\n", band.exponent,
                  std::ldexp(1.0, band.exponent), static_cast<long long>(band.spheresBelow),
                  static_cast<long long>(band.spheresInBand));
    text += line;
  }
  text += "\n";
  std::snprintf(line, sizeof line, "%10s %9s\n", "generation", "spheres");
  text += line;
  for (size_t g = 0; g < stats.spheresPerGeneration.size(); ++g) {
    std::snprintf(line, sizeof line, "%10zu %9lld\n", g,
                  static_cast<long long>(stats.spheresPerGeneration[g]));
    text += line;
  }
  return text;
}

std::string EstimateText(const DimensionFit& fit) {
  char text[128];
  if (!fit.valid) {
    std::snprintf(text, sizeof text, "No dimension: fewer than %d complete bands from K = 2^%d on",
                  kFitMinimumPoints, kFitFirstExponent);
  } else {
    std::snprintf(text, sizeof text, "Dimension %.4f +- %.4f from K = 2^%d .. 2^%d", fit.dimension,
                  fit.standardError, fit.firstExponent, fit.lastExponent);
  }
  return text;
}

std::string StatisticsClipboardText(const PackingStatistics& stats) {
  return FormatStatisticsTable(stats, '\t');
}

StatisticsPlot LayOutPlot(const PackingStatistics& stats, int32_t width, int32_t height) {
  StatisticsPlot plot;
  plot.left = kPlotLabelWidth;
  plot.top = kPlotMargin;
  // Keeps the frame at least one pixel wide in a tiny plot: a width of 40 would put right at 32,
  // left of 36, and is lifted to 37.
  plot.right = std::max(plot.left + 1, width - kPlotMargin);
  plot.bottom = std::max(plot.top + 1, height - kPlotLabelHeight);

  // The bands with spheres below them are the points; their range sets the axes.
  std::vector<const CurvatureBand*> shown;
  for (const CurvatureBand& band : stats.bands) {
    if (band.spheresBelow > 0) shown.push_back(&band);
  }
  // Without points only the frame is returned, with no ticks or line; front() and back() below
  // need an element.
  if (shown.empty()) return plot;
  // Takes the first and last band as the extremes, so the bands must come in ascending order of
  // exponent.
  double lowE = shown.front()->exponent, highE = shown.back()->exponent;
  // A single band at exponent 5 gets the axis 4 to 6, which centres it and keeps x from dividing
  // by zero.
  if (lowE == highE) lowE -= 1, highE += 1;
  // A largest count of 989 gives 3 decades. A count of 1 would give 0, and the minimum of 1 keeps
  // y from dividing by that.
  const double highDecade =
      std::max(1.0, std::ceil(std::log10(static_cast<double>(shown.back()->spheresBelow))));

  const auto x = [&](double e) {
    return plot.left + static_cast<int32_t>(
                           std::lround((e - lowE) / (highE - lowE) * (plot.right - plot.left)));
  };
  // Pixels count downwards, so the height is subtracted from the bottom: N = 1 lies on the bottom
  // edge, the top decade on the upper one.
  const auto y = [&](double log10N) {
    return plot.bottom -
           static_cast<int32_t>(std::lround(log10N / highDecade * (plot.bottom - plot.top)));
  };
  for (const CurvatureBand* band : shown) {
    plot.points.push_back(
        {x(band->exponent), y(std::log10(static_cast<double>(band->spheresBelow)))});
  }

  if (stats.fit.valid) {
    // ln N = logIntercept + dimension ln K, with ln K = e ln 2.
    const auto fitted = [&](int32_t e) {
      // Dividing by ln 10 turns ln N into the log10 that y expects: intercept 0, dimension 2.5 and
      // e = 4 give about 3.01.
      return (stats.fit.logIntercept + stats.fit.dimension * e * std::log(2.0)) / std::log(10.0);
    };
    plot.hasLine = true;
    plot.lineFrom = {x(stats.fit.firstExponent), y(fitted(stats.fit.firstExponent))};
    plot.lineTo = {x(stats.fit.lastExponent), y(fitted(stats.fit.lastExponent))};
  }

  // Both ends are whole numbers held as doubles, so the casts lose nothing and the last exponent
  // gets its tick too.
  for (int32_t e = static_cast<int32_t>(lowE); e <= static_cast<int32_t>(highE); ++e) {
    plot.kTicks.push_back({x(e), "2^" + std::to_string(e)});
  }
  for (int32_t d = 0; d <= static_cast<int32_t>(highDecade); ++d) {
    plot.nTicks.push_back({y(d), "10^" + std::to_string(d)});
  }
  return plot;
}
