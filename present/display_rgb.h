#pragma once
// Converted pictures as plain 24-bit RGB, top row first: for image files written by the
// command-line tool and for the clipboard, which takes 24 bits whatever the screen shows. Each
// picture comes whole or a row at a time, so that a caller with memory of its own (the
// clipboard's block) needs no copy in between.

#include <cstdint>
#include <vector>

#include "packing/colour_schemes.h"
#include "present/display_conversion.h"
#include "present/display_format.h"
#include "present/gamma_tables.h"
#include "present/palette.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"

struct RgbImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // red, green, blue; width x 3 bytes per row, top row first
};

struct RgbSize {
  int32_t width = 0, height = 0;  // 0 x 0: nothing to convert
};

// The colours the screen shows for the picture part of the display image: convertedWidth x
// (imageRows x scale) pixels, without pad columns and the extra preview row. 8-bit pixels read
// the frame palette (entries below the banks show black), 16-colour pixels the first 16
// entries of the colour table.
RgbSize DisplayRgbSize(const DisplayImage& display, const DisplayLayout& layout);
// Row y (0 = top) of that picture into out, DisplayRgbSize().width x 3 bytes.
void DisplayRowToRgb(const DisplayImage& display, const DisplayLayout& layout,
                     const DisplayFormat& format, const FramePalette& palette,
                     const ColourTable& colours, int32_t y, uint8_t* out);
// The whole picture. Allocation failure is fatal.
RgbImage DisplayImageToRgb(const DisplayImage& display, const DisplayLayout& layout,
                           const DisplayFormat& format, const FramePalette& palette,
                           const ColourTable& colours);

// The smoothed W x H image (n = W x viewsAcross pixels a row) through the gamma table, without
// the display's dithering: each byte is gammaLevel4[sample] >> 2.
RgbSize ColourBufferRgbSize(const FrameBuffers& frame, int32_t viewsAcross);
// Row y (0 = top) of that picture into out, ColourBufferRgbSize().width x 3 bytes.
void ColourBufferRowToRgb(const FrameBuffers& frame, const GammaTables& gamma, int32_t width,
                          int32_t y, uint8_t* out);
// The whole picture. Allocation failure is fatal.
RgbImage ColourBufferToRgb(const FrameBuffers& frame, const GammaTables& gamma,
                           int32_t viewsAcross);
