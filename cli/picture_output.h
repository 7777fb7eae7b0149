#pragma once
// Where a picture goes: a PNG file, or binary PPM on standard output ("-"), where one picture
// after another makes a stream that video encoders read (ffmpeg -f image2pipe).

#include <cstdio>
#include <string>

#include "present/display_rgb.h"
#include "present/png_file.h"

// One binary PPM (P6, 8 bits per channel) picture. False when the stream refused it.
bool WritePpm(std::FILE* stream, const RgbImage& image);

// Writes `image` to standard output as PPM, flushed, when `path` is "-", else as a PNG file
// through a temporary file, encoded in `encoding`. On failure `error` says why.
bool WritePicture(const std::string& path, const RgbImage& image, std::string& error,
                  PngEncoding& encoding);

// Standard output carries bytes as they are (Windows would turn "\n" into "\r\n").
void MakeStandardOutputBinary();
