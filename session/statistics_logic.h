#pragma once
// What the Statistics dialog shows: the table in aligned columns, the estimate in words, and a
// log-log plot of N(curvature < K) against K laid out in the plot's own pixels (y down), so
// that the Win32 side only draws.
#include <cstdint>
#include <string>
#include <vector>

#include "packing/packing_statistics.h"

// The table in columns for a fixed-pitch font, lines ended by '\n'.
std::string StatisticsColumns(const PackingStatistics& stats);

// "Dimension 2.4734 +- 0.0006 from K = 2^7 .. 2^11", or why there is none.
std::string EstimateText(const DimensionFit& fit);

// The text Copy puts on the clipboard: the --stats tables with tabs between the cells.
std::string StatisticsClipboardText(const PackingStatistics& stats);

struct PlotPoint {
  int32_t x = 0, y = 0;
};

struct PlotTick {
  int32_t position = 0;  // x of a K tick, y of an N tick
  std::string label;     // "2^7", "10^3"
};

struct StatisticsPlot {
  // The axes' frame: x from left to right, y from top to bottom.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::vector<PlotPoint> points;  // one per band holding spheres below its K, K ascending
  bool hasLine = false;           // the fitted line over its exponents
  PlotPoint lineFrom, lineTo;
  std::vector<PlotTick> kTicks, nTicks;
};

// Margins left for the labels, in pixels, inside a plot of width x height.
inline constexpr int32_t kPlotLabelWidth = 36, kPlotLabelHeight = 16, kPlotMargin = 8;

// log2 K runs from the first to the last band with spheres below it (one band: +-1 around it),
// log10 N from 0 to the decade above the largest count.
StatisticsPlot LayOutPlot(const PackingStatistics& stats, int32_t width, int32_t height);
