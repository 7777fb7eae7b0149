#include "present/display_conversion.h"

#include <algorithm>
#include <cstring>

#include "base/out_of_memory.h"
#include "base/parallel.h"

namespace {

// Colour buffer channels are 0 .. 4080; anything above reads the saturated table entries.
inline uint32_t Sample(uint16_t value) {
  const uint32_t s = value;
  return s < 4080u ? s : 4080u;
}

inline const uint16_t* ImageRow(const FrameBuffers& frame, int32_t row) {
  return frame.colourBuffer + static_cast<int64_t>(row) * frame.colourRowPitch;
}

inline uint8_t* DisplayRow(const DisplayImage& image, const DisplayLayout& layout, int32_t row) {
  return image.pixels + static_cast<int64_t>(row) * layout.rowBytes;
}

inline void Store16(uint8_t* pixel, uint32_t value) {
  pixel[0] = static_cast<uint8_t>(value);
  pixel[1] = static_cast<uint8_t>(value >> 8);
}

template <int kBytes>
inline void StoreBgr(uint8_t* pixel, int32_t red, int32_t green, int32_t blue) {
  pixel[0] = static_cast<uint8_t>(blue);
  pixel[1] = static_cast<uint8_t>(green);
  pixel[2] = static_cast<uint8_t>(red);
  if constexpr (kBytes == 4) pixel[3] = 0;
}

inline uint32_t Pack565(int32_t red, int32_t green, int32_t blue) {
  return static_cast<uint32_t>((red << 11) | (green << 5) | blue);
}
inline uint32_t Pack555(int32_t red, int32_t green, int32_t blue) {
  return static_cast<uint32_t>((red << 10) | (green << 5) | blue);
}

// The band's two error rows, as the bytes of one packed word per pixel (the 32- and 24-bit
// diffusion keeps its three errors in one word). The rows lie back to back, and a row holds
// at least as many pixels as the image has columns, so 8 bytes a pixel fit in the pair.
inline uint8_t* PackedErrors(int16_t* current) { return reinterpret_cast<uint8_t*>(current); }

bool UsesErrorRows(DisplayPath path, int32_t scale) {
  switch (path) {
    case DisplayPath::kTrue32:
    case DisplayPath::kTrue24: return scale == 1;
    case DisplayPath::kHigh16:
    case DisplayPath::kPlanar16: return true;
    default: return false;
  }
}

// Writes the background into display pixels [from, to) of one row (32, 24 and 16 bits) or
// clears those bytes (the other formats have no background pixel).
void FillBackground(uint8_t* row, const DisplayLayout& layout, const PresentContext& context,
                    int32_t grey8, int32_t from, int32_t to) {
  switch (layout.path) {
    case DisplayPath::kTrue32:
      for (int32_t x = from; x < to; ++x) StoreBgr<4>(row + 4 * x, grey8, grey8, grey8);
      break;
    case DisplayPath::kTrue24:
      for (int32_t x = from; x < to; ++x) StoreBgr<3>(row + 3 * x, grey8, grey8, grey8);
      break;
    case DisplayPath::kHigh16: {
      const uint32_t grey = context.format.display565
                                ? Pack565(grey8 >> 3, grey8 >> 2, grey8 >> 3)
                                : static_cast<uint32_t>(grey8 >> 3) * 0x421u;
      for (int32_t x = from; x < to; ++x) Store16(row + 2 * x, grey);
      break;
    }
    case DisplayPath::kPalette8:
      if (to > from) std::memset(row + from, 0, static_cast<size_t>(to - from));
      break;
    default: break;
  }
}

// Pads the columns right of the converted pixels, and clears the bytes that round a row up.
void FinishRow(uint8_t* row, const DisplayLayout& layout, const PresentContext& context,
               int32_t grey8) {
  const int32_t end = layout.convertedWidth + layout.padColumns;
  FillBackground(row, layout, context, grey8, layout.convertedWidth, end);
  if (layout.path == DisplayPath::kTrue24 && (end & 1)) row[3 * end] = 0;
  if (layout.path == DisplayPath::kPalette8) {
    FillBackground(row, layout, context, grey8, end, layout.rowBytes);
  }
}

// ---- 32 and 24 bits, full resolution: serpentine error diffusion to 8 bits -----------------
//
// Each channel works on the 0 .. 4095 scale (16 x the output byte). The four bits lost by a
// pixel are shared between the next pixel of the row and the same column of the next row.
//
// The three channels sit side by side in one 64-bit word, 16 bits each (blue lowest, then
// green, red), so that one chain of carries serves all three. The errors kept for the next row
// are stored the same way, one word per pixel, in the band's pair of error rows (12 bytes per
// pixel, of which this path needs 8).

constexpr uint64_t kLow4 = 0x000F000F000Full;
constexpr uint64_t kLow3 = 0x000700070007ull;
constexpr uint64_t kOnes = 0x000100010001ull;

inline uint64_t LoadLanes(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreLanes(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

inline uint64_t Lanes(uint32_t red, uint32_t green, uint32_t blue) {
  return blue | static_cast<uint64_t>(green) << 16 | static_cast<uint64_t>(red) << 32;
}

template <int kBytes>
inline void StoreLaneBytes(uint8_t* pixel, uint64_t v) {
  StoreBgr<kBytes>(pixel, static_cast<int32_t>((v >> 36) & 0xFF),
                   static_cast<int32_t>((v >> 20) & 0xFF), static_cast<int32_t>((v >> 4) & 0xFF));
}

// Edge rows read the coarser 1020-scale table, so what they pass on is exactly what that table
// lost. The band's last row, when it runs left to right, has no row above in the band to take
// a share and keeps its whole remainder in the carry; its lanes may then pass 4095 and are
// clamped.
template <int kBytes, bool kForward>
void DiffuseEdgeRow(const uint16_t* source, uint8_t* target, uint8_t* errors, int32_t n,
                    const GammaTables& gamma) {
  const uint16_t* level = gamma.gammaLevel4;
  uint64_t carry = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = kForward ? i : n - 1 - i;
    const uint16_t* s = source + 3 * c;
    uint64_t v = LoadLanes(errors + 8 * c) + carry +
                 4 * Lanes(level[Sample(s[0])], level[Sample(s[1])], level[Sample(s[2])]);
    if constexpr (kForward) {
      v = Lanes(std::min<uint32_t>((v >> 32) & 0xFFFF, 4095),
                std::min<uint32_t>((v >> 16) & 0xFFFF, 4095), std::min<uint32_t>(v & 0xFFFF, 4095));
      carry = v & kLow4;
    } else {
      const uint64_t rest = v & kLow4;
      carry = ((rest + kOnes) >> 1) & kLow4;
      StoreLanes(errors + 8 * c, (rest >> 1) & kLow3);
    }
    StoreLaneBytes<kBytes>(target + kBytes * c, v);
  }
}

// Inner rows: a level is at most 4080, a stored error 7 and a carry 8, so a lane never passes
// 4095: no clamp is needed and no lane spills into the next.
template <int kBytes, bool kForward>
void DiffuseInnerRow(const uint16_t* source, uint8_t* target, uint8_t* errors, int32_t n,
                     const GammaTables& gamma) {
  const uint16_t* level = gamma.gammaLevel16;
  uint64_t carry = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = kForward ? i : n - 1 - i;
    const uint16_t* s = source + 3 * c;
    const uint64_t v =
        LoadLanes(errors + 8 * c) + carry +
        Lanes(level[4 * Sample(s[0])], level[4 * Sample(s[1])], level[4 * Sample(s[2])]);
    const uint64_t rest = v & kLow4;
    carry = ((rest + kOnes) >> 1) & kLow4;  // the larger half of the remainder goes right on
    StoreLanes(errors + 8 * c, (rest >> 1) & kLow3);
    StoreLaneBytes<kBytes>(target + kBytes * c, v);
  }
}

template <int kBytes>
void ConvertTrueColour(const FrameBuffers& frame, const DisplayImage& image, const DisplayLayout& layout,
                       const PresentContext& context, uint8_t* errors, int32_t grey8,
                       int32_t begin, int32_t end) {
  const GammaTables& gamma = context.gamma;
  const int32_t n = layout.imageColumns;
  const int32_t h = layout.imageRows;
  for (int32_t r = begin; r < end; ++r) {
    const uint16_t* source = ImageRow(frame, r);
    uint8_t* target = DisplayRow(image, layout, h - 1 - r);
    const bool edge = r == 0 || r == end - 1;
    const bool forward = (r & 1) != 0;
    if (edge) {
      if (forward) DiffuseEdgeRow<kBytes, true>(source, target, errors, n, gamma);
      else DiffuseEdgeRow<kBytes, false>(source, target, errors, n, gamma);
    } else {
      if (forward) DiffuseInnerRow<kBytes, true>(source, target, errors, n, gamma);
      else DiffuseInnerRow<kBytes, false>(source, target, errors, n, gamma);
    }
    FinishRow(target, layout, context, grey8);
  }
}

// ---- 32 and 24 bits, preview: 2 x 2 blocks ---------------------------------------------------
//
// Rows at a band's edge spread the 1020-scale level over the block without loss; elsewhere all
// four pixels take the 8-bit level.

template <int kBytes>
void ConvertTrueColourPreview(const FrameBuffers& frame, const DisplayImage& image, const DisplayLayout& layout,
                              const PresentContext& context, int32_t grey8, int32_t begin,
                              int32_t end) {
  const GammaTables& gamma = context.gamma;
  const int32_t n = layout.imageColumns;
  const int32_t h = layout.imageRows;
  for (int32_t r = begin; r < end; ++r) {
    const uint16_t* source = ImageRow(frame, r);
    uint8_t* lower = DisplayRow(image, layout, 2 * h - 1 - 2 * r);
    uint8_t* upper = DisplayRow(image, layout, 2 * h - 2 - 2 * r);
    const bool edge = r == begin || r == end - 1;
    for (int32_t c = 0; c < n; ++c) {
      const uint16_t* s = source + 3 * c;
      int32_t block[4][3];  // lower left, lower right, upper left, upper right
      for (int ch = 0; ch < 3; ++ch) {
        if (edge) {
          const int32_t v = gamma.gammaLevel4[Sample(s[ch])];
          const int32_t p1 = v >> 2;
          const int32_t p2 = (v - p1) / 3;
          const int32_t p3 = (v - p1 - p2) / 2;
          block[0][ch] = p1;
          block[1][ch] = p2;
          block[2][ch] = p3;
          block[3][ch] = v - p1 - p2 - p3;
        } else {
          const int32_t v = gamma.gammaLevel8[Sample(s[ch])];
          block[0][ch] = block[1][ch] = block[2][ch] = block[3][ch] = v;
        }
      }
      uint8_t* ll = lower + kBytes * 2 * c;
      uint8_t* ul = upper + kBytes * 2 * c;
      StoreBgr<kBytes>(ll, block[0][0], block[0][1], block[0][2]);
      StoreBgr<kBytes>(ll + kBytes, block[1][0], block[1][1], block[1][2]);
      StoreBgr<kBytes>(ul, block[2][0], block[2][1], block[2][2]);
      StoreBgr<kBytes>(ul + kBytes, block[3][0], block[3][1], block[3][2]);
    }
    FinishRow(lower, layout, context, grey8);
    FinishRow(upper, layout, context, grey8);
  }
}

// ---- 16 bits, full resolution: remainders carried within pixel pairs -------------------------
//
// Even rows carry the first pixel's remainder into the second and leave the second's for the
// row above; odd rows start the pair with that remainder. A lone last column is a pair's first
// pixel.

template <bool k565>
inline uint32_t PackLevels(const int32_t level[3]) {
  return k565 ? Pack565(level[0] >> 5, level[1] >> 4, level[2] >> 5)
              : Pack555(level[0] >> 5, level[1] >> 5, level[2] >> 5);
}

template <bool k565, bool kOdd>
void HighColourRow(const uint16_t* source, uint8_t* target, int16_t* stored, int32_t n,
                   const uint16_t* level) {
  constexpr int32_t kMask[3] = {31, k565 ? 15 : 31, 31};
  for (int32_t c = 0; c < n; c += 2) {
    const uint16_t* s = source + 3 * c;
    int16_t* keep = stored + 3 * c;
    int32_t first[3], second[3];
    for (int ch = 0; ch < 3; ++ch) {
      first[ch] = std::min(level[Sample(s[ch])] + (kOdd ? keep[ch] : 0), 1020);
    }
    Store16(target + 2 * c, PackLevels<k565>(first));
    if (c + 1 == n) break;  // a lone last column
    for (int ch = 0; ch < 3; ++ch) {
      second[ch] = std::min(level[Sample(s[3 + ch])] + (first[ch] & kMask[ch]), 1020);
      if (!kOdd) keep[ch] = static_cast<int16_t>(second[ch] & kMask[ch]);
    }
    Store16(target + 2 * c + 2, PackLevels<k565>(second));
  }
}

void ConvertHighColour(const FrameBuffers& frame, const DisplayImage& image, const DisplayLayout& layout,
                       const PresentContext& context, int16_t* stored, int32_t grey8,
                       int32_t begin, int32_t end) {
  const uint16_t* level = context.gamma.gammaLevel4;
  const bool is565 = context.format.display565 != 0;
  const int32_t n = layout.imageColumns;
  const int32_t h = layout.imageRows;
  for (int32_t r = begin; r < end; ++r) {
    const uint16_t* source = ImageRow(frame, r);
    uint8_t* target = DisplayRow(image, layout, h - 1 - r);
    if (r & 1) {
      if (is565) HighColourRow<true, true>(source, target, stored, n, level);
      else HighColourRow<false, true>(source, target, stored, n, level);
    } else {
      if (is565) HighColourRow<true, false>(source, target, stored, n, level);
      else HighColourRow<false, false>(source, target, stored, n, level);
    }
    FinishRow(target, layout, context, grey8);
  }
}

// ---- 16 bits, preview: Floyd-Steinberg with jittered weights, then a 2 x 2 spread ------------

void ConvertHighColourPreview(const FrameBuffers& frame, const DisplayImage& image, const DisplayLayout& layout,
                              const PresentContext& context, int16_t* current,
                              int16_t* previous, NoiseState& noise, int32_t grey8,
                              int32_t begin, int32_t end) {
  const GammaTables& gamma = context.gamma;
  const bool is565 = context.format.display565 != 0;
  const int32_t n = layout.imageColumns;
  const int32_t h = layout.imageRows;
  for (int32_t r = begin; r < end; ++r) {
    const uint16_t* source = ImageRow(frame, r);
    uint8_t* lower = DisplayRow(image, layout, 2 * h - 1 - 2 * r);
    uint8_t* upper = DisplayRow(image, layout, 2 * h - 2 - 2 * r);
    const int32_t d = (r & 1) ? 1 : -1;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = d > 0 ? i : n - 1 - i;
      const int32_t k = NextNoise(noise) % 5;
      const int32_t w1 = k == 0 ? 3 : k == 4 ? 7 : 5;
      const int32_t w2 = k == 0 ? 9 : k == 4 ? 5 : 7;
      const bool hasBehind = c - d >= 0 && c - d < n;
      const bool hasAhead = c + d >= 0 && c + d < n;
      int32_t quantized[4][3];  // lower left, upper left, lower right, upper right
      for (int ch = 0; ch < 3; ++ch) {
        int32_t a = 4 * gamma.gammaLevel4[Sample(source[3 * c + ch])] + w1 * previous[3 * c + ch];
        if (hasBehind) a += w2 * current[3 * (c - d) + ch] + previous[3 * (c - d) + ch];
        if (hasAhead) a += 3 * previous[3 * (c + d) + ch];
        const int32_t b = std::min(a >> 4, 255);
        const int32_t shift = (ch == 1 && is565) ? 2 : 3;
        int32_t accumulator = b;
        int32_t residue = 0;
        for (int p = 0; p < 4; ++p) {
          const int32_t q = std::min(accumulator, 255) >> shift;
          residue = accumulator - (q << shift);
          quantized[p][ch] = q;
          accumulator = residue + b;
        }
        current[3 * c + ch] = static_cast<int16_t>(residue);
      }
      auto pack = [&](const int32_t q[3]) {
        return is565 ? Pack565(q[0], q[1], q[2]) : Pack555(q[0], q[1], q[2]);
      };
      Store16(lower + 4 * c, pack(quantized[0]));
      Store16(upper + 4 * c, pack(quantized[1]));
      Store16(lower + 4 * c + 2, pack(quantized[2]));
      Store16(upper + 4 * c + 2, pack(quantized[3]));
    }
    std::memcpy(previous, current, sizeof(int16_t) * 3 * static_cast<size_t>(n));
    FinishRow(lower, layout, context, grey8);
    FinishRow(upper, layout, context, grey8);
  }
}

// ---- 8 bits: the frame palette ---------------------------------------------------------------

void ConvertPalette(const FrameBuffers& frame, const DisplayImage& image, const DisplayLayout& layout,
                    const PresentContext& context, const PresentState& present, int32_t grey8,
                    int32_t begin, int32_t end) {
  const GammaTables& gamma = context.gamma;
  const int32_t n = layout.imageColumns;
  const int32_t h = layout.imageRows;
  const bool preview = layout.scale == 2;
  for (int32_t r = begin; r < end; ++r) {
    const uint16_t* source = ImageRow(frame, r);
    uint8_t* lower = DisplayRow(image, layout, preview ? 2 * h - 1 - 2 * r : h - 1 - r);
    uint8_t* upper = preview ? DisplayRow(image, layout, 2 * h - 2 - 2 * r) : nullptr;
    for (int32_t c = 0; c < n; ++c) {
      const uint16_t* s = source + 3 * c;
      const int32_t key = ColourKey(gamma.gammaLevel4[Sample(s[0])],
                                    gamma.gammaLevel4[Sample(s[1])],
                                    gamma.gammaLevel4[Sample(s[2])]);
      const uint8_t pixel = PalettePixel(present.palette, key, present.paletteBank);
      if (preview) {
        lower[2 * c] = lower[2 * c + 1] = pixel;
        upper[2 * c] = upper[2 * c + 1] = pixel;
      } else {
        lower[c] = pixel;
      }
    }
    FinishRow(lower, layout, context, grey8);
    if (upper) FinishRow(upper, layout, context, grey8);
  }
}

// ---- Bit-per-pixel formats -------------------------------------------------------------------

inline void SetBit(uint8_t* plane, int32_t x) {
  plane[x >> 3] = static_cast<uint8_t>(plane[x >> 3] | (0x80u >> (x & 7)));
}

// Sets the bit of image column c in one display row, or of its 2 x 2 block in preview mode.
inline void SetPixelBits(uint8_t* lower, uint8_t* upper, int32_t c, bool preview) {
  if (!preview) {
    SetBit(lower, c);
    return;
  }
  SetBit(lower, 2 * c);
  SetBit(lower, 2 * c + 1);
  SetBit(upper, 2 * c);
  SetBit(upper, 2 * c + 1);
}

// 16 colours: error diffusion on the raw samples towards the nearest of the first 16 colours of
// the colour table, green weighted most.
void ConvertPlanar(const FrameBuffers& frame, const DisplayImage& image, const DisplayLayout& layout,
                   const PresentContext& context, int16_t* current, int16_t* previous,
                   int32_t begin, int32_t end) {
  const int32_t n = layout.imageColumns;
  const int32_t h = layout.imageRows;
  const bool preview = layout.scale == 2;
  const int32_t planeBytes = layout.rowBytes / 4;
  const uint8_t(*colours)[3] = context.colours.bytes;
  for (int32_t r = begin; r < end; ++r) {
    const uint16_t* source = ImageRow(frame, r);
    uint8_t* lower = DisplayRow(image, layout, preview ? 2 * h - 1 - 2 * r : h - 1 - r);
    uint8_t* upper = preview ? DisplayRow(image, layout, 2 * h - 2 - 2 * r) : nullptr;
    std::memset(lower, 0, static_cast<size_t>(layout.rowBytes));
    if (upper) std::memset(upper, 0, static_cast<size_t>(layout.rowBytes));
    const int32_t d = (r & 1) ? 1 : -1;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = d > 0 ? i : n - 1 - i;
      const bool hasBehind = c - d >= 0 && c - d < n;
      const bool hasAhead = c + d >= 0 && c + d < n;
      int32_t wanted[3];
      for (int ch = 0; ch < 3; ++ch) {
        int32_t a = source[3 * c + ch] + 4 * previous[3 * c + ch];
        if (hasBehind) a += 6 * current[3 * (c - d) + ch] + previous[3 * (c - d) + ch];
        if (hasAhead) a += 3 * previous[3 * (c + d) + ch];
        wanted[ch] = std::min(a >> 4, 255);
      }
      int32_t best = 0;
      int32_t bestDistance = 0;
      for (int32_t entry = 0; entry < 16; ++entry) {
        const int32_t dr = wanted[0] - colours[entry][0];
        const int32_t dg = wanted[1] - colours[entry][1];
        const int32_t db = wanted[2] - colours[entry][2];
        const int32_t distance = 9 * dr * dr + 36 * dg * dg + db * db;
        if (entry == 0 || distance < bestDistance) {
          best = entry;
          bestDistance = distance;
        }
      }
      for (int ch = 0; ch < 3; ++ch) {
        current[3 * c + ch] = static_cast<int16_t>(wanted[ch] - colours[best][ch]);
      }
      for (int32_t plane = 0; plane < 4; ++plane) {
        if (!((best >> plane) & 1)) continue;
        SetPixelBits(lower + plane * planeBytes, upper ? upper + plane * planeBytes : nullptr, c,
                     preview);
      }
    }
    std::memcpy(previous, current, sizeof(int16_t) * 3 * static_cast<size_t>(n));
  }
}

// Monochrome: four brightness bands, each lighting a fixed share of an ordered 2 x 2 pattern.
bool MonochromeWhite(const uint16_t* sample, int32_t column, int32_t row) {
  const int32_t brightness = 3 * std::min(sample[0] >> 4, 255) +
                             5 * std::min(sample[1] >> 4, 255) + std::min(sample[2] >> 4, 255);
  const bool oddColumn = (column & 1) != 0;
  const bool oddRow = (row & 1) != 0;
  if (brightness >= 1200) return true;
  if (brightness >= 900) return oddColumn || oddRow;
  if (brightness >= 600) return oddColumn != oddRow;
  if (brightness >= 300) return oddColumn && oddRow;
  return false;
}

void ConvertMonochrome(const FrameBuffers& frame, const DisplayImage& image, const DisplayLayout& layout, int32_t begin,
                       int32_t end) {
  const int32_t n = layout.imageColumns;
  const int32_t h = layout.imageRows;
  const bool preview = layout.scale == 2;
  for (int32_t r = begin; r < end; ++r) {
    const uint16_t* source = ImageRow(frame, r);
    uint8_t* lower = DisplayRow(image, layout, preview ? 2 * h - 1 - 2 * r : h - 1 - r);
    uint8_t* upper = preview ? DisplayRow(image, layout, 2 * h - 2 - 2 * r) : nullptr;
    std::memset(lower, 0, static_cast<size_t>(layout.rowBytes));
    if (upper) std::memset(upper, 0, static_cast<size_t>(layout.rowBytes));
    for (int32_t c = 0; c < n; ++c) {
      if (MonochromeWhite(source + 3 * c, c, r)) SetPixelBits(lower, upper, c, preview);
    }
  }
}

// Checks that every buffer the conversion touches is there and large enough.
bool BuffersFit(const FrameBuffers& frame, const DisplayImage& image, const DisplayLayout& layout,
                int32_t bands) {
  if (!frame.colourBuffer || !image.pixels) return false;
  if (frame.colourRowPitch < 3 * layout.imageColumns) return false;
  const int64_t written = static_cast<int64_t>(layout.rowBytes) * layout.displayRows;
  if (written > image.byteCapacity || layout.bitmapBytes > image.byteCapacity) return false;
  if (UsesErrorRows(layout.path, layout.scale)) {
    // Error rows are width x 3 terms apart, in a block allocated for ditherCapacity.
    if (!image.ditherRows || image.ditherCapacity < image.width) return false;
    if (layout.imageColumns > image.width || bands > kDitherBands) return false;
  }
  return true;
}

}  // namespace

int32_t BackgroundGrey8(const GammaTables& gamma, const RenderSettings& settings) {
  const int32_t level = std::min<int32_t>(4 * settings.backgroundLevel1020, 4080);
  return gamma.gammaLevel4[level] / 4;
}

DisplayLayout ComputeDisplayLayout(const FrameBuffers& frame, const PresentState& present,
                                   const PresentContext& context) {
  DisplayLayout layout;
  layout.path = SelectDisplayPath(context.format);
  const int32_t across = std::max(context.viewsAcross, 1);
  layout.scale = frame.previewMode ? 2 : 1;
  layout.imageColumns = std::max(frame.renderWidth, 0) * across;
  layout.imageRows = std::max(frame.renderHeight, 0);
  layout.convertedWidth = layout.imageColumns * layout.scale;
  layout.padColumns = std::max(present.image.width, 0) % (across * layout.scale);
  layout.extraRow = frame.previewMode ? std::max(present.image.height, 0) % 2 : 0;
  layout.displayRows = layout.imageRows * layout.scale + layout.extraRow;

  const int32_t rowPixels = layout.convertedWidth + layout.padColumns;
  const int64_t imageWidth = std::max(frame.imageWidth, 0);
  const int64_t imageHeight = std::max(frame.imageHeight, 0);
  const int32_t bitPlaneBytes = (layout.convertedWidth + 15) / 16 * 2;
  switch (layout.path) {
    case DisplayPath::kTrue32:
      layout.rowBytes = 4 * rowPixels;
      layout.bitmapBytes = imageWidth * 4 * imageHeight;
      break;
    case DisplayPath::kTrue24:
      layout.rowBytes = 3 * rowPixels + (rowPixels & 1);
      layout.bitmapBytes = int64_t{layout.rowBytes} * imageHeight;
      break;
    case DisplayPath::kHigh16:
      // Rows are as wide as the bitmap; the converted pixels never stick out of them.
      layout.rowBytes = 2 * std::max(static_cast<int32_t>(imageWidth), rowPixels);
      layout.bitmapBytes = imageWidth * 2 * imageHeight;
      break;
    case DisplayPath::kPalette8: {
      const int32_t width = std::max(static_cast<int32_t>(imageWidth), rowPixels);
      layout.rowBytes = width + (width & 1);
      layout.bitmapBytes = (imageWidth + (imageWidth & 1)) * imageHeight;
      break;
    }
    case DisplayPath::kPlanar16:
      layout.rowBytes = 4 * bitPlaneBytes;
      layout.bitmapBytes = int64_t{present.blitWidth} * imageHeight / 2;
      break;
    case DisplayPath::kMonochrome:
      layout.rowBytes = bitPlaneBytes;
      layout.bitmapBytes = int64_t{present.blitWidth} * imageHeight / 8;
      break;
    case DisplayPath::kNone: break;
  }
  return layout;
}

int32_t ConversionBandCount(DisplayPath path, int32_t imageRows, int32_t threadCount,
                            bool cpuHasSse2) {
  if (path == DisplayPath::kPalette8 || path == DisplayPath::kPlanar16 ||
      path == DisplayPath::kMonochrome) {
    return 1;  // these paths diffuse or map across the whole image at once
  }
  int32_t cap = imageRows > 63 ? 8 : imageRows >= 16 ? 2 : 1;
  if (!cpuHasSse2) cap = 1;
  return std::clamp(std::min(cap, threadCount), 1, kMaxConversionBands);
}

void ConvertBand(FrameBuffers& frame, PresentState& present, const PresentContext& context,
                 const DisplayLayout& layout, const WorkerBand& band) {
  const int32_t n = layout.imageColumns;
  if (n == 0) return;
  const int32_t begin = BandBegin(band, layout.imageRows);
  const int32_t end = BandEnd(band, layout.imageRows);
  const int32_t grey8 = BackgroundGrey8(context.gamma, context.settings);

  // Every band starts from zero errors, in both of its rows.
  int16_t* current = nullptr;
  int16_t* previous = nullptr;
  if (UsesErrorRows(layout.path, layout.scale)) {
    current = DitherRow(present.image, band.bandIndex, 0);
    previous = DitherRow(present.image, band.bandIndex, 1);
    // The pair lies back to back; clearing all of it also clears the packed words.
    const int16_t* pairEnd = previous + 3 * static_cast<int64_t>(present.image.width);
    std::memset(current, 0, sizeof(int16_t) * static_cast<size_t>(pairEnd - current));
  }

  const bool preview = layout.scale == 2;
  switch (layout.path) {
    case DisplayPath::kTrue32:
      if (preview) ConvertTrueColourPreview<4>(frame, present.image, layout, context, grey8, begin, end);
      else ConvertTrueColour<4>(frame, present.image, layout, context, PackedErrors(current), grey8, begin, end);
      break;
    case DisplayPath::kTrue24:
      if (preview) ConvertTrueColourPreview<3>(frame, present.image, layout, context, grey8, begin, end);
      else ConvertTrueColour<3>(frame, present.image, layout, context, PackedErrors(current), grey8, begin, end);
      break;
    case DisplayPath::kHigh16:
      if (preview) {
        ConvertHighColourPreview(frame, present.image, layout, context, current, previous,
                                 present.bandNoise[band.bandIndex], grey8, begin, end);
      } else {
        ConvertHighColour(frame, present.image, layout, context, current, grey8, begin, end);
      }
      break;
    case DisplayPath::kPalette8:
      ConvertPalette(frame, present.image, layout, context, present, grey8, begin, end);
      break;
    case DisplayPath::kPlanar16:
      ConvertPlanar(frame, present.image, layout, context, current, previous, begin, end);
      break;
    case DisplayPath::kMonochrome: ConvertMonochrome(frame, present.image, layout, begin, end); break;
    case DisplayPath::kNone: break;
  }
}

PresentedImage PresentFrame(FrameBuffers& frame, PresentState& present,
                            const PresentContext& context) {
  PresentedImage result;
  result.layout = ComputeDisplayLayout(frame, present, context);
  const DisplayLayout& layout = result.layout;
  present.extraRow = layout.extraRow;
  if (layout.path == DisplayPath::kNone || layout.imageColumns == 0 || layout.imageRows == 0) {
    return result;
  }
  const int32_t bands =
      ConversionBandCount(layout.path, layout.imageRows, context.threadCount, context.cpuHasSse2);
  if (!BuffersFit(frame, present.image, layout, bands)) return result;

  if (layout.path == DisplayPath::kPalette8) {
    BuildFramePalette(present.palette, frame, context.gamma, context.viewsAcross,
                      present.paletteBank);
  }
  // Starting the bands takes memory, whose lack is fatal here, after the join.
  FatalOnAllocationFailure([&] {
    RunParallel(bands, [&](int chunk) {
      WorkerBand band;
      band.bandIndex = chunk;
      band.bandCount = bands;
      ConvertBand(frame, present, context, layout, band);
    });
  });

  // The background row below a doubled image of odd height; written once, after the bands.
  if (layout.extraRow) {
    uint8_t* row = DisplayRow(present.image, layout, layout.displayRows - 1);
    const int32_t grey8 = BackgroundGrey8(context.gamma, context.settings);
    if (layout.path == DisplayPath::kTrue32 || layout.path == DisplayPath::kTrue24 ||
        layout.path == DisplayPath::kHigh16) {
      FillBackground(row, layout, context, grey8, 0,
                     layout.convertedWidth + layout.padColumns);
      FinishRow(row, layout, context, grey8);
    } else {
      std::memset(row, 0, static_cast<size_t>(layout.rowBytes));
    }
  }

  if (layout.path == DisplayPath::kPalette8) {
    result.realizePalette = true;
    present.paletteBank = 1 - present.paletteBank;
  }
  result.converted = true;
  result.bands = bands;
  result.blitWidth = present.blitWidth;
  result.blitHeight = layout.imageRows * layout.scale + layout.extraRow;
  return result;
}
