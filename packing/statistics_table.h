#pragma once
// The statistics as text: three small tables, each opened by a line naming its columns and
// closed by an empty line, so that a spreadsheet or a CSV reader that splits at empty lines
// reads each on its own. sferion-render --stats writes it with commas; the Statistics dialog
// copies it with tabs, which spreadsheets split into cells when pasted.
//
//   exponent,curvature_below,spheres_below,spheres_in_band   one row per band e: 2^e, N(k < 2^e),
//                                                            spheres with 2^(e-1) <= k < 2^e
//   generation,spheres                                       one row per generation
//   dimension,standard_error,first_exponent,last_exponent    the fit; empty cells without one
#include <string>

#include "packing/packing_statistics.h"

std::string FormatStatisticsTable(const PackingStatistics& stats, char separator);
