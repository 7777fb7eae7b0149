#pragma once
// Which rows each band of a stage that works row by row (the raster, the shading) takes. What a
// row costs depends on what it shows: a band over the packing's busy middle takes far longer
// than one over its rim. What the stages make does not depend on where their bands meet, so the
// rows are shared out by what each band's rows cost on the frames before.

#include <cstdint>

#include "base/band_stage.h"

// Band i takes rows start[i] .. start[i + 1] - 1; start[0] is 0 and start[count] the height.
struct BandRows {
  int32_t count = 0;
  int32_t start[kMaxBands + 1] = {};  // zero beyond count, so that equal rows compare equal

  bool operator==(const BandRows&) const = default;
};

// The rows BandBegin and BandEnd give each of `count` bands.
BandRows EvenBandRows(int32_t count, int32_t height);

// What the frames drawn so far taught about sharing the rows out: the fraction of the height
// each band takes. Empty (count 0) until a frame has been learnt from. A stage whose result
// would depend on the split at the moment (the raster, while cut faces overlap) holds it even.
struct RowBalance {
  int32_t count = 0;
  double share[kMaxBands] = {};
  bool evenHeld = false;
};

// The rows of `count` bands over `height` rows by the shares learnt so far: the even split while
// nothing fits (no shares, another band count, fewer than four rows a band) or it is held.
BandRows BalancedBandRows(const RowBalance& balance, int32_t count, int32_t height);

// Learns from a frame whose band i drew `rows` in seconds[i]: each band's cost is taken as
// spread evenly over its rows, and the borders that would have split that cost evenly become
// the new shares, met half-way from the rows just used, so that one frame slowed by something
// else moves the borders only part of the way.
void LearnRowBalance(RowBalance& balance, const BandRows& rows, const double* seconds);

// BalancedBandRows for a stage whose bands carry what they found in their own rows from one frame
// to the next (the raster's notes of the spheres each band showed, render/shown_spheres.h):
// rows that change hands lose it, and the band taking them over works far longer, which would
// move the borders back and forth from frame to frame. So the rows of the frame before,
// `before`, stay unless a border of the balanced split lies `slack` rows or more from them, or
// the even split is held.
BandRows SteadyBandRows(const RowBalance& balance, const BandRows& before, int32_t count,
                        int32_t height, int32_t slack);
