#include "cli/picture_output.h"

#include "cli/options.h"
#include "present/png_file.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

bool WritePpm(std::FILE* stream, const RgbImage& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  const size_t bytes = static_cast<size_t>(image.width) * 3 * static_cast<size_t>(image.height);
  if (image.pixels.size() < bytes) return false;
  return std::fprintf(stream, "P6\n%d %d\n255\n", image.width, image.height) > 0 &&
         std::fwrite(image.pixels.data(), 1, bytes, stream) == bytes;
}

bool WritePicture(const std::string& path, const RgbImage& image, std::string& error,
                  PngEncoding& encoding) {
  if (path != kStandardOutput) return WritePngFile(path, image, error, encoding);
  // Flushed at once, so that a reader at the other end of a pipe has each frame as it is made.
  if (!WritePpm(stdout, image) || std::fflush(stdout) != 0) {
    error = "cannot write the picture to standard output";
    return false;
  }
  return true;
}

void MakeStandardOutputBinary() {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}
