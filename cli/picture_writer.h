#pragma once
// Picture files written beside the rendering: while a picture is encoded and written on a thread
// of its own, the caller renders the next frame. At most one picture is in hand at a time, so a
// spin of any length holds two frames at most.

#include <string>
#include <thread>

#include "present/display_rgb.h"
#include "present/png_file.h"

struct PictureWriter {
  std::thread worker;        // writing the picture in hand, if any
  std::string path;          // the picture in hand and its file
  RgbImage picture;
  PngEncoding encoding;      // kept from picture to picture
  std::string error;         // why the last picture failed; empty while all were written
  bool outOfMemory = false;  // the worker ran out of memory
  PictureWriter() = default;
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;
  ~PictureWriter();
};

// Waits for the picture in hand, then starts writing `picture` to `path` (a PNG file, or "-":
// PPM on standard output, see cli/picture_output.h). False,
// without starting, when the picture in hand failed: `writer.error` says why.
bool WritePictureBehind(PictureWriter& writer, const std::string& path, RgbImage picture);

// Waits for the picture in hand. False when it failed: `writer.error` says why. Running out of
// memory on the worker ends the program as it would on the caller's thread.
bool FinishWriting(PictureWriter& writer);
