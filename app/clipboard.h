#pragma once
// Edit > Copy: the current picture as a 24-bit bottom-up CF_DIB. On 32- and 24-bit screens the
// pixels are those last shown; on other screens they are recomputed from the colour buffer
// through the gamma table, without the screen's dithering.

#include <cstdint>
#include <vector>

#include "app/shell_state.h"

// Bytes of a 24-bit DIB row of `width` pixels, padded to a multiple of four.
inline int32_t DibRowBytes(int32_t width) { return ((width * 24 + 31) / 32) * 4; }

// The clipboard block: a 40-byte BITMAPINFOHEADER and the pixel rows, bottom row first.
// Empty when there is no picture.
std::vector<uint8_t> BuildClipboardDib(const Application& app);

// Puts the picture on the clipboard. An allocation failure says "Out of memory."; a busy
// clipboard gets nothing.
void CopyToClipboard(Application& app);
