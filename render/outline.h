#pragma once
// The outline pass of toon shading: rewrites an index plane in place so that each entry says
// which sphere it shows and whether it lies on a border (with another sphere or with the
// background). Borders are marked on both sides, one raster pixel each.
//
// Codes after the pass:
//   0       background that touches nothing else
//   -k      inside sphere k - 1, off any border (its surface and its cut face alike)
//   k + 1   on a border: a pixel of sphere k - 1, or a background pixel beside its border
//   1       background on a border with no sphere border beside it
// A plane must go through the pass at most once.

#include <cstdint>

#include "render/frame_buffers.h"
#include "render/render_settings.h"

// The entry of `plane` at column x, row y, each clamped into the plane, as a signed value of
// the frame's index width. Pixels beyond the edge repeat the edge, so no border is found there.
int32_t ReadIndexClamped(const FrameBuffers& frame, int32_t x, int32_t y, int32_t plane);

// Rewrites index plane `pass` into outline codes when toon shading is chosen; otherwise leaves
// it untouched. In preview mode only the four edge neighbours of a pixel count, so the thinner
// preview outline does not double at corners.
void MarkOutlines(FrameBuffers& frame, const RenderSettings& settings, int32_t pass);
