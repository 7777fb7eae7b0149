#pragma once
// The picture in the screen's own pixel format, as the shell copies it into its bitmap, and the
// error rows its conversion diffuses through.
//
// Pixels: height rows of DisplayImagePitch(width) pixels of 1, 2 or 4 bytes (the exact row
// layout per format is DisplayLayout's). Error rows: kDitherBands bands x 2 rows of width x 3
// terms. width x height is the display size: the pane, or the screen in fullscreen mode.

#include <cstdint>

inline constexpr int kDitherBands = 8;

struct DisplayImage {
  int32_t width = 0, height = 0;
  uint8_t* pixels = nullptr;
  int32_t allocatedPitch = 0;  // row length in pixels the pixel block was last laid out for
  int16_t* ditherRows = nullptr;
  // Bytes of the pixel block and pixels per error row; -1 while nothing is allocated.
  int64_t byteCapacity = -1, ditherCapacity = -1;

  DisplayImage() = default;
  DisplayImage(const DisplayImage&) = delete;
  DisplayImage& operator=(const DisplayImage&) = delete;
  ~DisplayImage();
};

// Bytes per pixel for a display of `displayBits` bits per pixel.
inline int32_t DisplayBytesPerPixel(int32_t displayBits) {
  return displayBits <= 8 ? 1 : displayBits <= 16 ? 2 : 4;
}

// Row length in pixels: the width rounded down to a multiple of 8, plus 8.
inline int32_t DisplayImagePitch(int32_t displayWidth) { return displayWidth - displayWidth % 8 + 8; }

// Error rows of conversion band `band` (0 .. 7): `row` 0 or 1 of width x 3 terms.
inline int16_t* DitherRow(const DisplayImage& image, int band, int row) {
  return image.ditherRows + static_cast<int64_t>(2 * band + row) * 3 * image.width;
}

// Makes the pixels and the error rows large enough for the current size at `bytesPerPixel`.
// They only shrink when a factor of 5 (pixels) or 3 (error rows) is to be gained, so that
// resizes do not allocate on every frame. Allocation failure is fatal.
void PrepareDisplayImage(DisplayImage& image, int32_t bytesPerPixel);
