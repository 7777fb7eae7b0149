#pragma once
// Before any packing exists the pane shows the workspace colour. The core writes one row of it
// in the display's format into the display image; the shell sets that row into a one-row
// bitmap `bitmapWidth` pixels wide and blits it to rows 0 .. rows - 1 of the target,
// `blitWidth` pixels wide.

#include <cstdint>

#include "present/display_conversion.h"
#include "present/display_format.h"
#include "render/frame_buffers.h"

struct EmptyPane {
  bool filled = false;     // false: unknown format or no image memory; draw nothing
  int32_t bitmapWidth = 0;
  int32_t byteCount = 0;   // bytes of the row to set into the bitmap
  int32_t blitWidth = 0;
  int32_t rows = 0;
};

// workspaceColour is a GDI colour value: red in the low byte, then green, then blue. rows 0
// means the whole target: fullscreenHeight when that is above 0 (the screen), else
// renderHeight. In fullscreen mode the row is as wide as the display image, else imageWidth.
EmptyPane FillEmptyPane(const FrameBuffers& frame, PresentState& present,
                        const DisplayFormat& format, uint32_t workspaceColour, int32_t rows,
                        int32_t fullscreenHeight);
