#pragma once
// Edit > Copy: the current picture as a 24-bit bottom-up CF_DIB. On 32- and 24-bit screens the
// pixels are those last shown; on other screens they are recomputed from the colour buffer
// through the gamma table, without the screen's dithering. The block is a 40-byte
// BITMAPINFOHEADER and the rows, bottom row first, each pixel blue, green, red, padded with
// zeros; the rows are written straight into it, so the copy takes no memory beside the block.

#include <windows.h>

#include <cstdint>

#include "app/shell_state.h"

// Bytes of a 24-bit DIB row of `width` pixels, padded to a multiple of four.
inline int32_t DibRowBytes(int32_t width) { return ((width * 24 + 31) / 32) * 4; }

// Gets the movable global block for the clipboard; null when the memory is not there.
using ClipboardBlockAllocator = HGLOBAL (*)(SIZE_T bytes);
HGLOBAL AllocateClipboardBlock(SIZE_T bytes);

// Puts the picture on the clipboard in a block from `allocate`. When the block cannot be had
// the user is told "Out of memory." and the program goes on; a busy clipboard gets nothing.
void CopyToClipboard(Application& app, ClipboardBlockAllocator allocate = AllocateClipboardBlock);
