#pragma once
// Posters: the pane's picture rendered off screen at another size, with the pane's view,
// lights, colours and fog, framing the same part of the packing. The frame's width sets the
// scale, so a poster k times the pane's width shows the same width of the packing, and a
// different aspect shows more or less above and below.
//
// The poster has buffers of its own. The pane's stay as they are, and so do the view records
// of the spheres the pane's next frame may shade again.

#include <cstdint>

#include "app/shell_state.h"
#include "present/display_rgb.h"

inline constexpr int32_t kPosterMinSide = 16;
inline constexpr int32_t kPosterMaxSide = 5000;

enum class PosterOutcome {
  kDone,
  kNothing,      // no packing, or no pane to take the view from
  kOutOfMemory,  // the buffers for this size are not to be had; nothing was drawn
};

// Renders the poster, width x height pixels (both eyes, side by side stereo), into `image` as
// 8-bit RGB, top row first.
PosterOutcome RenderPoster(Application& app, int32_t width, int32_t height, RgbImage& image);
