/*
 * Reduces a frame's colours to a small palette by median cut. BuildFramePalette counts the pixels
 * of each colour key, lets MedianCut group the keys that occur into boxes with one average colour
 * apiece, and copies those colours into one of two banks of palette entries. colourIndexTable
 * carries pixel counts into MedianCut and box numbers out of it, so it has to be counted afresh
 * before another cut. Boxes share sortedKeys, where each owns a contiguous, non-empty range.
 */
#include "present/palette.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/out_of_memory.h"

namespace {

// Component of a key on the axis a box is split along: 0 red, 1 green, 2 blue.
int32_t KeyComponent(int32_t key, int axis) {
  switch (axis) {
    case 0: return KeyRed(key);
    case 1: return KeyGreen(key);
    default: return KeyBlue(key);
  }
}

void ComputeBounds(const FramePalette& palette, ColourBox& box) {
  box.minRed = box.minGreen = box.minBlue = 255;
  box.maxRed = box.maxGreen = box.maxBlue = 0;
  for (int32_t i = box.first; i <= box.last; ++i) {
    const int32_t key = static_cast<int32_t>(palette.sortedKeys[i]);
    box.minRed = std::min(box.minRed, KeyRed(key));
    box.maxRed = std::max(box.maxRed, KeyRed(key));
    box.minGreen = std::min(box.minGreen, KeyGreen(key));
    box.maxGreen = std::max(box.maxGreen, KeyGreen(key));
    box.minBlue = std::min(box.minBlue, KeyBlue(key));
    box.maxBlue = std::max(box.maxBlue, KeyBlue(key));
  }
}

// The splittable box made by the fewest splits; the lowest number among equals.
int32_t PickBoxToSplit(const FramePalette& palette, int32_t boxCount) {
  // Stays -1 when all boxes are down to one key, which ends MedianCut with fewer colours than
  // allowed.
  int32_t chosen = -1;
  for (int32_t b = 0; b < boxCount; ++b) {
    const ColourBox& box = palette.boxes[b];
    if (box.first == box.last) continue;  // one key cannot be split
    if (chosen < 0 || box.depth < palette.boxes[chosen].depth) chosen = b;
  }
  return chosen;
}

}  // namespace

void EnsurePaletteTables(FramePalette& palette) {
  if (!palette.colourIndexTable) {
    palette.colourIndexTable.reset(new (std::nothrow) uint32_t[kColourKeys]);
    if (!palette.colourIndexTable) FatalOutOfMemory();
  }
  if (!palette.sortedKeys) {
    palette.sortedKeys.reset(new (std::nothrow) uint32_t[kColourKeys]);
    if (!palette.sortedKeys) FatalOutOfMemory();
  }
}

// Expects pixel counts in colourIndexTable and returns the number of boxes made, 0 when nothing
// was counted. Keys that did not occur keep 0 in the table, which is also the number of the first
// box.
int32_t MedianCut(FramePalette& palette, int32_t maxColours) {
  EnsurePaletteTables(palette);
  uint32_t* const counts = palette.colourIndexTable.get();
  uint32_t* const keys = palette.sortedKeys.get();
  maxColours = std::clamp(maxColours, 1, kMaxFrameColours);

  // List the keys that occur, in ascending order.
  int32_t keyCount = 0;
  uint32_t total = 0;
  for (int32_t key = 0; key < kColourKeys; ++key) {
    if (counts[key] == 0) continue;
    keys[keyCount++] = static_cast<uint32_t>(key);
    total += counts[key];
  }
  palette.colourCount = 0;
  if (keyCount == 0) return 0;  // nothing counted: no box to average

  ColourBox& all = palette.boxes[0];
  all = ColourBox{};
  all.first = 0;
  all.last = keyCount - 1;
  all.count = total;
  ComputeBounds(palette, all);

  int32_t boxCount = 1;
  while (boxCount < maxColours) {
    const int32_t chosen = PickBoxToSplit(palette, boxCount);
    if (chosen < 0) break;
    ColourBox& box = palette.boxes[chosen];

    // Split along the widest extent; blue wins ties, then red.
    const int32_t extentRed = box.maxRed - box.minRed;
    const int32_t extentGreen = box.maxGreen - box.minGreen;
    const int32_t extentBlue = box.maxBlue - box.minBlue;
    // Extents of 40, 40 and 30 for red, green and blue choose red; 40, 40 and 40 choose blue.
    const int axis = (extentBlue >= extentRed && extentBlue >= extentGreen) ? 2
                     : extentRed >= extentGreen                            ? 0
                                                                           : 1;
    // Keys of equal component keep ascending key order, which makes the split reproducible.
    std::sort(keys + box.first, keys + box.last + 1, [axis](uint32_t a, uint32_t b) {
      const int32_t ca = KeyComponent(static_cast<int32_t>(a), axis);
      const int32_t cb = KeyComponent(static_cast<int32_t>(b), axis);
      return ca != cb ? ca < cb : a < b;
    });

    // The lower box takes keys until it holds half the pixels; the upper box keeps at least one.
    const uint32_t half = box.count >> 1;
    // Counts 5, 1, 2 have half = 4: the first key alone passes it, leaving 3 pixels above. Counts
    // 1, 1, 6 also have half = 4, but the walk stops at the last key with sum = 2. Two or more
    // keys make half at least 1, so the lower box is not empty either.
    uint32_t sum = 0;
    int32_t position = box.first;
    while (position < box.last && sum < half) sum += counts[keys[position++]];

    ColourBox& upper = palette.boxes[boxCount];
    upper = ColourBox{};
    upper.first = position;
    // Taken before box.last and box.count are cut down below, which would lose the upper box's
    // share.
    upper.last = box.last;
    upper.count = box.count - sum;
    // Both parts go one level deeper, so shallower boxes that can still be split come first.
    upper.depth = box.depth + 1;
    box.last = position - 1;
    box.count = sum;
    box.depth += 1;
    ComputeBounds(palette, box);
    ComputeBounds(palette, upper);
    ++boxCount;
  }

  // Each box's colour is the pixel-weighted mean of its keys; then every key learns its box.
  for (int32_t b = 0; b < boxCount; ++b) {
    const ColourBox& box = palette.boxes[b];
    // 64 bits, because a 32-bit sum of components of 255 would overflow after about 16.8 million
    // pixels. The divisor cannot be 0: listed keys have a count of at least 1.
    uint64_t red = 0, green = 0, blue = 0, pixels = 0;
    for (int32_t i = box.first; i <= box.last; ++i) {
      const int32_t key = static_cast<int32_t>(keys[i]);
      const uint64_t count = counts[key];
      red += count * static_cast<uint64_t>(KeyRed(key));
      green += count * static_cast<uint64_t>(KeyGreen(key));
      blue += count * static_cast<uint64_t>(KeyBlue(key));
      pixels += count;
    }
    // Division rounds down: three pixels of red 10 and one of red 20 give 50 / 4 = 12.
    palette.frameColours[b][0] = static_cast<uint8_t>(red / pixels);
    palette.frameColours[b][1] = static_cast<uint8_t>(green / pixels);
    palette.frameColours[b][2] = static_cast<uint8_t>(blue / pixels);
  }
  for (int32_t b = 0; b < boxCount; ++b) {
    const ColourBox& box = palette.boxes[b];
    for (int32_t i = box.first; i <= box.last; ++i) counts[keys[i]] = static_cast<uint32_t>(b);
  }
  palette.colourCount = boxCount;
  return boxCount;
}

int32_t BuildFramePalette(FramePalette& palette, const FrameBuffers& frame,
                          const GammaTables& gamma, int32_t viewsAcross, int32_t paletteBank) {
  EnsurePaletteTables(palette);
  uint32_t* const counts = palette.colourIndexTable.get();
  // The table may still hold the previous cut's box numbers, which would otherwise count as
  // pixels.
  std::memset(counts, 0, sizeof(uint32_t) * kColourKeys);

  // Count the frame's keys.
  const int32_t n = frame.renderWidth * viewsAcross;
  for (int32_t row = 0; row < frame.renderHeight; ++row) {
    const uint16_t* sample = frame.colourBuffer + static_cast<int64_t>(row) * frame.colourRowPitch;
    for (int32_t c = 0; c < n; ++c, sample += 3) {
      // Samples above 4080 are held there to stay inside the gamma table. Keys are formed after
      // gamma, so boxes are averaged on the display's scale.
      const int32_t key = ColourKey(gamma.gammaLevel4[std::min<int32_t>(sample[0], 4080)],
                                    gamma.gammaLevel4[std::min<int32_t>(sample[1], 4080)],
                                    gamma.gammaLevel4[std::min<int32_t>(sample[2], 4080)]);
      counts[key] += 1;
    }
  }

  const int32_t colours = MedianCut(palette, kMaxFrameColours);

  // Entries 0 .. 9 name the first hardware entries; everything else is ours to animate.
  for (int32_t i = 0; i < kPaletteEntries; ++i) {
    palette.entries[i].flags = i < kPaletteBankA ? kPaletteExplicit : kPaletteReserved;
  }
  for (int32_t i = 0; i < kPaletteBankA; ++i) {
    // Red and green together form the 16-bit hardware index, low byte first: entry 7 gets red 7
    // and green 0.
    palette.entries[i].red = static_cast<uint8_t>(i);
    palette.entries[i].green = 0;
  }
  // The bank not chosen is left alone and keeps its earlier colours.
  const int32_t base = paletteBank == 0 ? kPaletteBankB : kPaletteBankA;
  for (int32_t k = 0; k < colours; ++k) {
    palette.entries[base + k].red = palette.frameColours[k][0];
    palette.entries[base + k].green = palette.frameColours[k][1];
    palette.entries[base + k].blue = palette.frameColours[k][2];
  }
  palette.entryCount = colours + kPaletteBankB;
  return colours;
}
