/*
 * Keeps two blocks for the conversion, the display pixels and the error rows, and replaces either
 * when it no longer suits the current size. Old contents are not carried over: a block is freed
 * before its successor is requested, so old and new are never held together. The destructor
 * releases whichever exist.
 */
#include "present/display_image.h"

#include <algorithm>
#include <cstdlib>

#include "base/out_of_memory.h"

namespace {

// A zero-byte request (an empty pane) still gets a block, so that a null result always means
// the memory ran out.
void* AllocateOrDie(int64_t bytes) {
  void* block = std::malloc(static_cast<std::size_t>(std::max<int64_t>(bytes, 1)));
  if (block == nullptr) FatalOutOfMemory();
  return block;
}

void PreparePixels(DisplayImage& image, int32_t bytesPerPixel) {
  const int32_t pitch = DisplayImagePitch(image.width);
  const int64_t bytes = int64_t{pitch} * std::max(image.height, 0) * bytesPerPixel;
  if (bytes <= image.byteCapacity && image.byteCapacity <= 5 * bytes &&
      pitch <= image.allocatedPitch) {
    return;
  }
  std::free(image.pixels);
  image.pixels = nullptr;
  image.pixels = static_cast<uint8_t*>(AllocateOrDie(bytes));
  image.byteCapacity = bytes;
  image.allocatedPitch = pitch;
}

void PrepareDitherRows(DisplayImage& image) {
  const int64_t width = std::max(image.width, 0);
  // A capacity of 1000 serves widths 334 to 1000: at 333, 3 x 333 = 999 falls below it and the
  // rows are reallocated smaller.
  if (image.ditherCapacity >= width && image.ditherCapacity <= 3 * width) return;
  std::free(image.ditherRows);
  image.ditherRows = nullptr;
  image.ditherRows =
      static_cast<int16_t*>(AllocateOrDie(int64_t{2} * kDitherBands * 3 * width * sizeof(int16_t)));
  image.ditherCapacity = width;
}

}  // namespace

DisplayImage::~DisplayImage() {
  std::free(pixels);
  std::free(ditherRows);
}

void PrepareDisplayImage(DisplayImage& image, int32_t bytesPerPixel) {
  PreparePixels(image, bytesPerPixel);
  PrepareDitherRows(image);
}
