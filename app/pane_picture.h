#pragma once
// The picture the pane shows, as 24-bit RGB: what Edit > Copy puts on the clipboard and File >
// Save Picture writes. On 32- and 24-bit screens the pixels are those last shown; on other
// screens they are recomputed from the colour buffer through the gamma table, without the
// screen's dithering. The rows come one at a time, so that a caller with memory of its own (the
// clipboard's block) needs no copy in between.

#include <cstdint>

#include "app/shell_state.h"
#include "present/display_rgb.h"

// Where the pane's pixels come from and how many there are.
struct PanePicture {
  RgbSize size;              // 0 x 0: nothing to show (no packing, or an empty pane)
  bool fromDisplay = false;  // the display image as shown; else the colour buffer
  DisplayLayout layout;      // of the display image, when fromDisplay
};

PanePicture PanePictureOf(const Application& app);

// Row y (0 = top) as red, green, blue: picture.size.width x 3 bytes into out.
void PanePictureRow(const Application& app, const PanePicture& picture, int32_t y, uint8_t* out);

// The whole picture, top row first; empty when there is nothing to show. Throws std::bad_alloc
// when its memory is not there.
RgbImage PaneImage(const Application& app);
