/*
 * Writes one row of the workspace colour at the start of the display image's pixel block, in the
 * screen's format, and returns the sizes for repeating it down the target. Width and row count are
 * settled first, then the row's length in bytes, which is checked against the block before the
 * first write. A format without a path, or a block that is missing or too short, returns early
 * with filled still false.
 */
#include "present/empty_pane.h"

#include <algorithm>
#include <cstring>

EmptyPane FillEmptyPane(const FrameBuffers& frame, PresentState& present,
                        const DisplayFormat& format, uint32_t workspaceColour, int32_t rows,
                        int32_t fullscreenHeight) {
  EmptyPane pane;
  const bool fullscreen = fullscreenHeight > 0;
  if (rows == 0) rows = fullscreen ? fullscreenHeight : frame.renderHeight;
  const int32_t width = std::max(fullscreen ? present.image.width : frame.imageWidth, 0);
  const int32_t red = workspaceColour & 0xFF;
  const int32_t green = (workspaceColour >> 8) & 0xFF;
  const int32_t blue = (workspaceColour >> 16) & 0xFF;
  // Rounds a plane up to whole 16-bit words: 17 pixels take 4 bytes.
  const int32_t planeBytes = (width + 15) / 16 * 2;

  const DisplayPath path = SelectDisplayPath(format);
  int64_t bytes = 0;
  switch (path) {
    case DisplayPath::kTrue32: bytes = int64_t{width} * 4; break;
    case DisplayPath::kHigh16: bytes = int64_t{width} * 2; break;
    case DisplayPath::kPalette8: bytes = width; break;
    case DisplayPath::kPlanar16: bytes = 4 * int64_t{planeBytes}; break;
    // Mono and 24-bit rows are measured by blitWidth instead of width: 360 pixels make 45 and 1080
    // bytes.
    case DisplayPath::kMonochrome: bytes = present.blitWidth / 8; break;
    case DisplayPath::kTrue24: bytes = 3 * int64_t{present.blitWidth}; break;
    case DisplayPath::kNone: return pane;
  }
  // A negative blitWidth is stopped here too; cast to size_t for memset it would become a huge
  // length.
  if (!present.image.pixels || bytes < 0 || bytes > present.image.byteCapacity) return pane;

  uint8_t* row = present.image.pixels;
  switch (path) {
    case DisplayPath::kTrue32:
      for (int32_t x = 0; x < width; ++x) {
        row[4 * x] = static_cast<uint8_t>(blue);
        row[4 * x + 1] = static_cast<uint8_t>(green);
        row[4 * x + 2] = static_cast<uint8_t>(red);
        row[4 * x + 3] = 0;
      }
      break;
    case DisplayPath::kHigh16: {
      // White becomes 0xFFFF in 5-6-5 and 0x7FFF in 5-5-5, where the top bit stays clear.
      const uint32_t pixel = format.display565
                                 ? ((red & 0xF8) << 8) | ((green >> 2) << 5) | (blue >> 3)
                                 : ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3);
      for (int32_t x = 0; x < width; ++x) {
        row[2 * x] = static_cast<uint8_t>(pixel);
        row[2 * x + 1] = static_cast<uint8_t>(pixel >> 8);
      }
      break;
    }
    case DisplayPath::kPalette8:
      // Entry 7 names a fixed system colour, whatever the frame palette holds.
      std::memset(row, 7, static_cast<size_t>(bytes));
      break;
    case DisplayPath::kPlanar16:
      // Colour number 7: bits 0 .. 2 set, bit 3 clear.
      std::memset(row, 0xFF, 3 * static_cast<size_t>(planeBytes));
      std::memset(row + 3 * planeBytes, 0, static_cast<size_t>(planeBytes));
      break;
    // Zero bits are black, whatever workspaceColour holds.
    case DisplayPath::kMonochrome: std::memset(row, 0, static_cast<size_t>(bytes)); break;
    case DisplayPath::kTrue24:
      // Same bound as the byte count checked above, so the writes end within it.
      for (int32_t x = 0; x < present.blitWidth; ++x) {
        row[3 * x] = static_cast<uint8_t>(blue);
        row[3 * x + 1] = static_cast<uint8_t>(green);
        row[3 * x + 2] = static_cast<uint8_t>(red);
      }
      break;
    case DisplayPath::kNone: break;
  }
  pane.filled = true;
  pane.bitmapWidth = width;
  pane.byteCount = static_cast<int32_t>(bytes);
  pane.blitWidth = present.blitWidth;
  pane.rows = std::max(rows, 0);
  return pane;
}
