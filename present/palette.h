#pragma once
// The per-frame palette of 8-bit screens. The frame's colours are counted on a 15-bit grid
// (5 bits per channel of the 0 .. 1020 display levels), reduced to at most 118 colours by
// median cut and written into one of two banks of a 246-entry logical palette: bank A is
// entries 10 .. 127, bank B entries 128 .. 245. Consecutive frames alternate banks, so the
// colours of the frame still on screen stay valid until the new frame is blitted.
//
// The shell realizes `entries[0 .. entryCount - 1]` as a logical palette (version 0x300); the
// entry layout and flag values are those of the GDI palette entry.

#include <cstdint>
#include <memory>

#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"

inline constexpr int32_t kColourKeys = 32768;
inline constexpr int32_t kMaxFrameColours = 118;
inline constexpr int32_t kPaletteEntries = 246;
inline constexpr int32_t kPaletteBankA = 10;   // first entry written when paletteBank is 1
inline constexpr int32_t kPaletteBankB = 128;  // first entry written when paletteBank is 0
inline constexpr int32_t kPaletteVersion = 0x300;

// Palette entry flags, with the values GDI gives them.
inline constexpr uint8_t kPaletteReserved = 0x01;
inline constexpr uint8_t kPaletteExplicit = 0x02;

// The 15-bit key of display levels R, G, B (each 0 .. 1020).
inline int32_t ColourKey(int32_t red, int32_t green, int32_t blue) {
  return (red >> 5) | ((green >> 5) << 5) | ((blue >> 5) << 10);
}
inline int32_t KeyRed(int32_t key) { return (key & 31) << 3; }
inline int32_t KeyGreen(int32_t key) { return ((key >> 5) & 31) << 3; }
inline int32_t KeyBlue(int32_t key) { return (key >> 10) << 3; }

struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

// A run of sortedKeys (first .. last inclusive) with its pixel count and the bounds of its
// keys' 8-bit components.
struct ColourBox {
  int32_t first = 0, last = 0;
  uint32_t count = 0;
  int32_t depth = 0;
  int32_t minRed = 0, maxRed = 0, minGreen = 0, maxGreen = 0, minBlue = 0, maxBlue = 0;
};

struct FramePalette {
  // One entry per key: while counting, the key's pixel count; after the reduction, the number
  // of the key's colour. 32 bits, because one key may cover a whole large frame: a 16-bit count
  // would wrap to 0 at 65536 pixels and drop the key. Allocated at the first 8-bit frame.
  std::unique_ptr<uint32_t[]> colourIndexTable;
  std::unique_ptr<uint32_t[]> sortedKeys;  // the keys that occur, kColourKeys entries
  ColourBox boxes[kMaxFrameColours];
  uint8_t frameColours[kMaxFrameColours][3] = {};  // red, green, blue
  int32_t colourCount = 0;

  // Entries not rewritten by a frame keep the colours of earlier frames.
  int32_t entryCount = 0;
  PaletteEntry entries[kPaletteEntries];
};

// Allocates the key table and key list on first use; a failed allocation ends the program.
void EnsurePaletteTables(FramePalette& palette);

// Reduces the counts in colourIndexTable to at most maxColours colours (frameColours) and
// leaves each counted key's colour number in the table. Returns the number of colours, 0 when
// no key was counted.
int32_t MedianCut(FramePalette& palette, int32_t maxColours);

// Counts the colours of the smoothed W x H image (n = W x viewsAcross pixels per row), reduces
// them and writes them into the bank that paletteBank selects (1: bank A, 0: bank B). Returns
// the number of colours.
int32_t BuildFramePalette(FramePalette& palette, const FrameBuffers& frame,
                          const GammaTables& gamma, int32_t viewsAcross, int32_t paletteBank);

// The pixel byte of a key once the palette is built.
inline uint8_t PalettePixel(const FramePalette& palette, int32_t key, int32_t paletteBank) {
  const int32_t base = paletteBank == 0 ? kPaletteBankB : kPaletteBankA;
  return static_cast<uint8_t>(palette.colourIndexTable[key] + base);
}
