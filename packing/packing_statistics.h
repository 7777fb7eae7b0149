#pragma once
// The numbers behind the fractal: how many spheres lie below each power-of-two curvature, how
// many each generation made, and the packing's fractal dimension fitted from those counts.
//
// Curvatures come from the stored float radii. 2^-e is exact in float and rounding is
// monotone, so a float radius above 2^-e always belongs to a curvature below 2^e: a sphere can
// only be counted in the wrong band when its radius rounds to a power of two exactly (it is
// then taken as that curvature).
#include <cstdint>
#include <vector>

#include "packing/sphere_list.h"

// The spheres with curvature in [2^(exponent-1), 2^exponent), and all below 2^exponent.
struct CurvatureBand {
  int32_t exponent = 0;
  int64_t spheresBelow = 0;  // cumulative: N(curvature < 2^exponent)
  int64_t spheresInBand = 0;
};

// The least-squares slope of ln N(curvature < K) against ln K over the bands firstExponent ..
// lastExponent: N grows like K^dimension.
struct DimensionFit {
  bool valid = false;  // at least kFitMinimumPoints complete bands with spheres
  int32_t firstExponent = 0, lastExponent = 0;
  double dimension = 0;
  double standardError = 0;  // of the slope, from the residuals
  double logIntercept = 0;   // ln N at K = 1 on the fitted line
};

struct PackingStatistics {
  int64_t sphereCount = 0;
  std::vector<CurvatureBand> bands;           // ascending, from the band of the least curved sphere
  std::vector<int64_t> spheresPerGeneration;  // index: generation
  DimensionFit fit;
};

// Bands below 2^kFitFirstExponent hold the few hundred large spheres whose counts still jump
// with the geometry of the start configuration (doubling K there multiplies N by 5.0 to 5.5);
// from 2^7 on every doubling multiplies N by 5.55 +- 0.02. Over 7 .. 11 the fit gives
// 2.4734 +- 0.0006 and N = 0.227 K^d, against the published 2.4739 and 0.226; starting at 5
// it would give 2.468.
inline constexpr int32_t kFitFirstExponent = 7;
inline constexpr int32_t kFitMinimumPoints = 3;

// How a Calc run ended, as far as the completeness of its counts goes.
struct RunExtent {
  bool curvatureMode = false;
  int32_t curvatureExponent = 0;  // curvature mode: every sphere below 2^this was made
  int32_t iterationCount = 0;     // iteration mode: the generations asked for
  bool lowMemoryAbort = false;
};

// The highest exponent e for which the run made every sphere with curvature below 2^e. Read it
// from the list right after the run, before any removal. Spheres a run did not make descend
// from one it did make and are more curved than it, so in iteration mode every curvature below
// the least curved sphere of the last generation (or the last two after an abort) is complete.
int32_t CompleteExponent(const SphereList& spheres, const RunExtent& extent);

// Counts the spheres of the list; the dimension is fitted over the bands kFitFirstExponent ..
// completeExponent.
PackingStatistics ComputeStatistics(const SphereList& spheres, int32_t completeExponent);

// The least-squares fit over the bands firstExponent .. lastExponent that hold spheres.
DimensionFit FitDimension(const std::vector<CurvatureBand>& bands, int32_t firstExponent,
                          int32_t lastExponent);

// The band exponent e of a sphere of this radius: 2^(e-1) <= 1/radius < 2^e.
int32_t BandExponent(float radius);
