#pragma once
// Edit > Copy: the pane's picture (app/pane_picture.h) as a 24-bit bottom-up CF_DIB. The block
// is a 40-byte BITMAPINFOHEADER and the rows, bottom row first, each pixel blue, green, red,
// padded with zeros; the rows are written straight into it, so the copy takes no memory beside
// the block.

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
