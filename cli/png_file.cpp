/*
 * Encodes an RGB picture as PNG wholly in memory, then hands the bytes to the atomic file writer,
 * so an encoding failure is reported before the file is touched.
 */
#include "cli/png_file.h"

#include <cstdio>
#include <limits>

#include "cli/atomic_file.h"

// stb_image_write is a single-header library: its implementation lives in this file alone.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// The PNG encoder calls this with its output; context is the vector that EncodePng passed in, and
// the bytes go on its end.
void AppendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  const auto* begin = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
}

}  // namespace

bool EncodePng(const RgbImage& image, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (image.width <= 0 || image.height <= 0) return false;
  const int64_t stride = int64_t{image.width} * 3;
  // The encoder takes the row stride as an int, so a width above 715827882 is refused, three bytes
  // a pixel no longer fitting. The size check keeps it from reading past the end of the pixels.
  if (stride > std::numeric_limits<int>::max() ||
      image.pixels.size() < static_cast<size_t>(stride) * static_cast<size_t>(image.height)) {
    return false;
  }
  return stbi_write_png_to_func(AppendBytes, &bytes, image.width, image.height, 3,
                                image.pixels.data(), static_cast<int>(stride)) != 0;
}

bool WritePngFile(const std::string& path, const RgbImage& image, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!EncodePng(image, bytes)) {
    error = "cannot encode the picture for '" + path + "'";
    return false;
  }
  return WriteFileAtomically(
      path,
      [&](std::FILE* file) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); },
      error);
}
