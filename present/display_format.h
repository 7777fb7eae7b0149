#pragma once
// The screen's pixel format, detected once at start-up by the shell, and the conversion path
// it selects.

#include <cstdint>

struct DisplayFormat {
  int32_t displayBits = 32;      // bits per pixel; a 15-bit screen is stored as 16
  int32_t display565 = 0;        // 16-bit screens: 1 = 5-6-5, 0 = 5-5-5
  int32_t displayColours = -1;   // the screen's colour count (-1 on true-colour screens)
};

enum class DisplayPath : int32_t {
  kNone,       // a format we cannot convert to: the image is left as it is
  kTrue32,     // 4 bytes: blue, green, red, 0
  kHigh16,     // 5-6-5 or 5-5-5, red highest
  kPalette8,   // one byte into the frame palette
  kPlanar16,   // 16 colours in four bit planes
  kTrue24,     // 3 bytes: blue, green, red
  kMonochrome, // one bit, most significant bit leftmost
};

// The order of the tests matters: a 4-bit screen reports 16 colours whatever its bit count, and
// a 24-bit screen is recognised only after it.
inline DisplayPath SelectDisplayPath(const DisplayFormat& format) {
  if (format.displayBits == 32) return DisplayPath::kTrue32;
  if (format.displayBits == 16) return DisplayPath::kHigh16;
  if (format.displayBits == 8) return DisplayPath::kPalette8;
  if (format.displayColours == 16) return DisplayPath::kPlanar16;
  if (format.displayBits == 24) return DisplayPath::kTrue24;
  if (format.displayColours == 2) return DisplayPath::kMonochrome;
  return DisplayPath::kNone;
}
