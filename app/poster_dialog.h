#pragma once
// "Poster Size": the poster's width and height, each 16 .. 5000 pixels.

#include <windows.h>

#include <cstdint>
#include <optional>

struct PosterSize {
  int32_t width = 0, height = 0;
};

// The side a field's text asks for, or nothing when it is no whole number in 16 .. 5000.
std::optional<int32_t> PosterSideFrom(const char* text);

// Shows the dialog with `size` filled in; true with the new size after OK. OK with a side out
// of range says so and keeps the dialog open.
bool ShowPosterDialog(HWND owner, PosterSize& size);
