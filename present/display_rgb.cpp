/*
 * Produces 24-bit RGB from two sources: the display image, decoded according to its path, and the
 * colour buffer, passed through the gamma table. For either source a size function settles the
 * dimensions, a row function writes one row into the caller's memory, and a whole-picture function
 * allocates an RgbImage and runs the row function from top to bottom. A missing source gives a
 * size of 0 x 0, so the row loop does not run.
 */
#include "present/display_rgb.h"

#include <algorithm>

#include "base/out_of_memory.h"

namespace {

// Widens a 5- or 6-bit channel to 8 bits so that full scale stays full scale.
inline uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Pixel 10 sits in byte 1 at shift 7 - 2 = 5, since the leftmost pixel is the top bit.
inline bool BitAt(const uint8_t* plane, int32_t x) { return (plane[x >> 3] >> (7 - (x & 7))) & 1; }

RgbImage Allocated(RgbSize size) {
  RgbImage image;
  image.width = size.width;
  image.height = size.height;
  FatalOnAllocationFailure(
      [&] { image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3); });
  return image;
}

uint8_t* RowOf(RgbImage& image, int32_t y) {
  return image.pixels.data() + static_cast<size_t>(y) * image.width * 3;
}

}  // namespace

RgbSize DisplayRgbSize(const DisplayImage& display, const DisplayLayout& layout) {
  if (layout.path == DisplayPath::kNone || !display.pixels) return {};
  return {layout.convertedWidth, layout.imageRows * layout.scale};
}

void DisplayRowToRgb(const DisplayImage& display, const DisplayLayout& layout,
                     const DisplayFormat& format, const FramePalette& palette,
                     const ColourTable& colours, int32_t y, uint8_t* out) {
  const int32_t width = DisplayRgbSize(display, layout).width;
  if (width <= 0) return;
  // Used by the planar path alone, whose row is four equal planes one after another: 100 pixels
  // take 14 bytes a plane, 56 a row.
  const int32_t planeBytes = layout.rowBytes / 4;
  const uint8_t* row = display.pixels + static_cast<int64_t>(y) * layout.rowBytes;
  for (int32_t x = 0; x < width; ++x, out += 3) {
    switch (layout.path) {
      case DisplayPath::kTrue32:
      case DisplayPath::kTrue24: {
        const uint8_t* p = row + (layout.path == DisplayPath::kTrue32 ? 4 : 3) * x;
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        break;
      }
      case DisplayPath::kHigh16: {
        // The word is put together low byte first, so the row needs no 16-bit alignment.
        const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
        if (format.display565) {
          out[0] = Widen5(v >> 11);
          out[1] = Widen6((v >> 5) & 63);
        } else {
          // Unlike in 5-6-5, bit 15 is not part of red here, so red has to be masked to five bits.
          out[0] = Widen5((v >> 10) & 31);
          out[1] = Widen5((v >> 5) & 31);
        }
        out[2] = Widen5(v & 31);
        break;
      }
      case DisplayPath::kPalette8: {
        const uint8_t index = row[x];
        // Entries below bank A hold a hardware index in their red byte, set by BuildFramePalette,
        // not a colour to show.
        if (index < kPaletteBankA) {
          out[0] = out[1] = out[2] = 0;
        } else {
          out[0] = palette.entries[index].red;
          out[1] = palette.entries[index].green;
          out[2] = palette.entries[index].blue;
        }
        break;
      }
      case DisplayPath::kPlanar16: {
        int32_t number = 0;
        for (int32_t plane = 0; plane < 4; ++plane) {
          // Plane k supplies bit k: set bits in planes 0 and 2 give colour number 5.
          number |= BitAt(row + plane * planeBytes, x) << plane;
        }
        out[0] = colours.bytes[number][0];
        out[1] = colours.bytes[number][1];
        out[2] = colours.bytes[number][2];
        break;
      }
      case DisplayPath::kMonochrome:
        out[0] = out[1] = out[2] = BitAt(row, x) ? 255 : 0;
        break;
      case DisplayPath::kNone: break;
    }
  }
}

RgbImage DisplayImageToRgb(const DisplayImage& display, const DisplayLayout& layout,
                           const DisplayFormat& format, const FramePalette& palette,
                           const ColourTable& colours) {
  RgbImage image = Allocated(DisplayRgbSize(display, layout));
  for (int32_t y = 0; y < image.height; ++y) {
    DisplayRowToRgb(display, layout, format, palette, colours, y, RowOf(image, y));
  }
  return image;
}

RgbSize ColourBufferRgbSize(const FrameBuffers& frame, int32_t viewsAcross) {
  if (!frame.colourBuffer) return {};
  return {std::max(frame.renderWidth, 0) * std::max(viewsAcross, 1),
          std::max(frame.renderHeight, 0)};
}

void ColourBufferRowToRgb(const FrameBuffers& frame, const GammaTables& gamma, int32_t width,
                          int32_t y, uint8_t* out) {
  // The colour buffer keeps the bottom row first.
  const int32_t height = std::max(frame.renderHeight, 0);
  // The pitch counts 16-bit samples, not bytes; y = 0 reads row height - 1.
  const uint16_t* source =
      frame.colourBuffer + static_cast<int64_t>(height - 1 - y) * frame.colourRowPitch;
  for (int32_t i = 0; i < 3 * width; ++i) {
    // Full scale 4080 maps to 1020 and then 255. Larger samples are held at 4080, because a 16-bit
    // value could index past the table's 5000 entries.
    out[i] = static_cast<uint8_t>(gamma.gammaLevel4[std::min<int32_t>(source[i], 4080)] >> 2);
  }
}

RgbImage ColourBufferToRgb(const FrameBuffers& frame, const GammaTables& gamma,
                           int32_t viewsAcross) {
  RgbImage image = Allocated(ColourBufferRgbSize(frame, viewsAcross));
  for (int32_t y = 0; y < image.height; ++y) {
    ColourBufferRowToRgb(frame, gamma, image.width, y, RowOf(image, y));
  }
  return image;
}
