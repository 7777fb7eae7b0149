#include "session/remove_logic.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/out_of_memory.h"

std::string FormatThreshold(float threshold) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(threshold));
  // Thresholds near the float range's end give texts too long to live inside the string.
  return FatalOnAllocationFailure([&] { return std::string(text); });
}

float ParseThreshold(std::string_view text) {
  const std::string limited(text.substr(0, kThresholdTextLimit));
  const double value = std::strtod(limited.c_str(), nullptr);
  if (std::isnan(value)) return 0.0f;
  // A double beyond the float range has no float value: converting it is undefined.
  if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}
