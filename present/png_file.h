#pragma once
// PNG files of 8-bit RGB pictures, written whole or not at all.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "present/display_rgb.h"

// The PNG encoding of `image` (top row first). False when the image is empty or cannot be
// encoded.
bool EncodePng(const RgbImage& image, std::vector<uint8_t>& bytes);

// Encodes `image` and writes it to `path` through a temporary file; on failure the target is
// left as it was and `error` says why.
bool WritePngFile(const std::filesystem::path& path, const RgbImage& image, std::string& error);
