#pragma once
// PNG files of 8-bit RGB pictures, written whole or not at all.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "present/display_rgb.h"

// A picture's PNG file and the working memory that made it. A caller writing one picture after
// another keeps it, so that from the second picture of a size on, encoding writes into no fresh
// memory: an 800 x 700 picture needs about 1.7 MB for each buffer, and the first writes to
// fresh pages cost about as much as the compression.
struct PngEncoding {
  std::vector<uint8_t> bytes;     // the file
  std::vector<uint8_t> filtered;  // the rows, each after its filter byte
};

// The PNG encoding of `image` (top row first) into encoding.bytes. False when the image is
// empty or cannot be encoded.
bool EncodePng(const RgbImage& image, PngEncoding& encoding);

// Encodes `image` and writes it to `path` through a temporary file; on failure the target is
// left as it was and `error` says why.
bool WritePngFile(const std::filesystem::path& path, const RgbImage& image, std::string& error,
                  PngEncoding& encoding);
bool WritePngFile(const std::filesystem::path& path, const RgbImage& image, std::string& error);
