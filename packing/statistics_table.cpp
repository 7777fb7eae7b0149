/*
 * Builds the whole text in one string: numbers become cells of a fixed format, and every header
 * and data row goes through the same joining helper. Cells are joined without quoting, so the
 * separator must not occur inside them.
 */
#include "packing/statistics_table.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

void AppendRow(std::string& text, char separator, std::initializer_list<std::string> cells) {
  bool first = true;
  for (const std::string& cell : cells) {
    if (!first) text += separator;
    text += cell;
    first = false;
  }
  text += '\n';
}

std::string Integer(int64_t value) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "%" PRId64, value);
  return cell;
}

std::string Number(double value) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "%.6f", value);
  return cell;
}

}  // namespace

std::string FormatStatisticsTable(const PackingStatistics& stats, char separator) {
  std::string text;
  AppendRow(text, separator, {"exponent", "curvature_below", "spheres_below", "spheres_in_band"});
  for (const CurvatureBand& band : stats.bands) {
    // Curvature limits below 1 or beyond 2^62 do not occur in a packing inside the unit sphere.
    char limit[32];
    // Seventeen significant digits let the limit read back as the same double; exponent 3 prints
    // as 8.
    std::snprintf(limit, sizeof limit, "%.17g", std::ldexp(1.0, band.exponent));
    AppendRow(
        text, separator,
        {Integer(band.exponent), limit, Integer(band.spheresBelow), Integer(band.spheresInBand)});
  }
  text += '\n';
  AppendRow(text, separator, {"generation", "spheres"});
  // The vector index is the generation number, so a generation without spheres still gets its row,
  // with 0.
  for (size_t g = 0; g < stats.spheresPerGeneration.size(); ++g) {
    AppendRow(text, separator,
              {Integer(static_cast<int64_t>(g)), Integer(stats.spheresPerGeneration[g])});
  }
  text += '\n';
  AppendRow(text, separator, {"dimension", "standard_error", "first_exponent", "last_exponent"});
  if (stats.fit.valid) {
    AppendRow(text, separator,
              {Number(stats.fit.dimension), Number(stats.fit.standardError),
               Integer(stats.fit.firstExponent), Integer(stats.fit.lastExponent)});
  } else {
    // Four empty cells still produce three separators, so the row matches its header's column
    // count.
    AppendRow(text, separator, {"", "", "", ""});
  }
  return text;
}
