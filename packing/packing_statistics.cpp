#include "packing/packing_statistics.h"

#include <algorithm>
#include <climits>
#include <cmath>

int32_t BandExponent(float radius) {
  // radius = m 2^x with m in [0.5, 1): radius in (2^(x-1), 2^x) means a curvature in
  // (2^-x, 2^(1-x)); radius = 2^(x-1) exactly is curvature 2^(1-x), the first of the next band.
  int x = 0;
  const float m = std::frexp(radius, &x);
  return 1 - x + (m == 0.5f ? 1 : 0);
}

int32_t CompleteExponent(const SphereList& spheres, const RunExtent& extent) {
  if (extent.curvatureMode && !extent.lowMemoryAbort) return extent.curvatureExponent;
  int32_t last = 0;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    last = std::max<int32_t>(last, GetGeneration(spheres, i));
  }
  // A run that ended before the generations asked for ran out of children: it made them all.
  const bool everyGeneration = !extent.curvatureMode && last < extent.iterationCount;
  if (everyGeneration && !extent.lowMemoryAbort) return INT32_MAX;
  // After an abort the last generation is partial, and some of its missing spheres are children
  // of the one before.
  const int32_t open = extent.lowMemoryAbort ? std::max(0, last - 1) : last;
  float largestRadius = 0;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    if (GetGeneration(spheres, i) >= open) {
      largestRadius = std::max(largestRadius, spheres.viewSpheres[i].radius);
    }
  }
  if (largestRadius <= 0) return INT32_MAX;
  // Complete below the curvature of that sphere: up to the band below its own.
  const int32_t complete = BandExponent(largestRadius) - 1;
  return extent.curvatureMode ? std::min(complete, extent.curvatureExponent) : complete;
}

DimensionFit FitDimension(const std::vector<CurvatureBand>& bands, int32_t firstExponent,
                          int32_t lastExponent) {
  DimensionFit fit;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int32_t n = 0;
  for (const CurvatureBand& band : bands) {
    if (band.exponent < firstExponent || band.exponent > lastExponent || band.spheresBelow == 0) {
      continue;
    }
    const double x = band.exponent * std::log(2.0);
    const double y = std::log(static_cast<double>(band.spheresBelow));
    sx += x, sy += y, sxx += x * x, sxy += x * y;
    if (n++ == 0) fit.firstExponent = band.exponent;
    fit.lastExponent = band.exponent;
  }
  if (n < kFitMinimumPoints) return fit;

  // Centred sums keep the slope exact to rounding however far the exponents are from 0.
  const double meanX = sx / n, meanY = sy / n;
  const double cxx = sxx - n * meanX * meanX;
  const double cxy = sxy - n * meanX * meanY;
  fit.valid = true;
  fit.dimension = cxy / cxx;
  fit.logIntercept = meanY - fit.dimension * meanX;
  double residuals = 0;
  for (const CurvatureBand& band : bands) {
    if (band.exponent < fit.firstExponent || band.exponent > fit.lastExponent ||
        band.spheresBelow == 0) {
      continue;
    }
    const double x = band.exponent * std::log(2.0);
    const double r =
        std::log(static_cast<double>(band.spheresBelow)) - (fit.logIntercept + fit.dimension * x);
    residuals += r * r;
  }
  fit.standardError = std::sqrt(residuals / (n - 2) / cxx);
  return fit;
}

PackingStatistics ComputeStatistics(const SphereList& spheres, int32_t completeExponent) {
  PackingStatistics stats;
  stats.sphereCount = spheres.sphereCount;
  if (spheres.sphereCount == 0) return stats;

  // Count per band, then accumulate.
  int32_t lowest = INT32_MAX, highest = INT32_MIN;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    const int32_t e = BandExponent(spheres.viewSpheres[i].radius);
    lowest = std::min(lowest, e);
    highest = std::max(highest, e);
  }
  stats.bands.resize(static_cast<size_t>(highest - lowest + 1));
  for (int32_t e = lowest; e <= highest; ++e) stats.bands[e - lowest].exponent = e;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    ++stats.bands[BandExponent(spheres.viewSpheres[i].radius) - lowest].spheresInBand;
  }
  int64_t below = 0;
  for (CurvatureBand& band : stats.bands) {
    below += band.spheresInBand;
    band.spheresBelow = below;
  }

  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    const uint16_t g = GetGeneration(spheres, i);
    if (g >= stats.spheresPerGeneration.size()) stats.spheresPerGeneration.resize(g + 1u, 0);
    ++stats.spheresPerGeneration[g];
  }

  stats.fit = FitDimension(stats.bands, kFitFirstExponent, std::min(completeExponent, highest));
  return stats;
}
