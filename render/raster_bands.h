#pragma once
// Which raster rows each band of the raster stage draws. Every band walks the whole sphere list,
// but the discs it draws depend on where its rows lie: a band over the packing's busy middle
// takes far longer than one over its rim. The picture does not depend on where the bands meet
// (apart from pixels where cut faces overlap, which each band dithers with noise of its own), so
// the rows are shared out by what each band's rows cost on the frames before.

#include <cstdint>

#include "base/band_stage.h"

// Band i draws raster rows start[i] .. start[i + 1] - 1; start[0] is 0 and start[count] the
// raster's height.
struct RasterBandRows {
  int32_t count = 0;
  int32_t start[kMaxBands + 1] = {};  // zero beyond count, so that equal rows compare equal

  bool operator==(const RasterBandRows&) const = default;
};

// The rows BandBegin and BandEnd give each of `count` bands.
RasterBandRows EvenRasterBands(int32_t count, int32_t height);

// What the frames drawn so far taught about sharing the rows out: the fraction of the height
// each band takes. Empty (count 0) until a frame has been learnt from; held to the even split
// while cut faces overlap, since their dithering depends on which band draws them.
struct RasterBalance {
  int32_t count = 0;
  double share[kMaxBands] = {};
  bool evenHeld = false;
};

// The rows of `count` bands over `height` rows by the shares learnt so far: the even split while
// nothing fits (no shares, another band count, fewer than four rows a band) or it is held.
RasterBandRows BalancedRasterBands(const RasterBalance& balance, int32_t count, int32_t height);

// Learns from a frame whose band i drew `rows` in seconds[i]: each band's cost is taken as
// spread evenly over its rows, and the borders that would have split that cost evenly become
// the new shares, met half-way from the rows just used, so that one frame slowed by something
// else moves the borders only part of the way.
void LearnRasterBalance(RasterBalance& balance, const RasterBandRows& rows, const double* seconds);
