#pragma once
// The vertical half of the 3 x 3 smoothing. The shader filters each row horizontally (1, 2, 1)
// and writes image row r into colour buffer row r + 2; this pass filters the columns (1, 2, 1)
// in place, so that afterwards buffer row r holds the smoothed image row r:
//   row 0      = row 2                 (the bottom image row, unfiltered)
//   row i      = (row i+1 + 2 row i+2 + row i+3) >> 2     for 1 <= i <= H - 2
//   row H - 1  = row H + 1             (the top image row, unfiltered)
// Rows are written in increasing order, so every row is read before it is overwritten.

#include <cstdint>

#include "render/frame_buffers.h"
#include "render/view_state.h"

// Values filtered per row: 3 x W, twice that in stereo (the second eye sits beside the first).
int32_t SmoothedValues(const FrameBuffers& frame, StereoMode stereoMode);

// Filters one column range: part 0 the values [0, w / 2), part 1 [w / 2, w), any other part
// the whole row.
void SmoothHalf(FrameBuffers& frame, StereoMode stereoMode, int32_t part);

// Filters the whole image, the right half on a second thread when that pays: with a worker
// limit of 2, or above 2 with SSE2. Returns only when both halves are done.
void SmoothColourBuffer(FrameBuffers& frame, StereoMode stereoMode, int32_t threadCount,
                        bool cpuHasSse2);
