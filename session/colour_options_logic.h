#pragma once
// The values behind the "Color Options" bars, and the gamma test chart the dialog draws into
// the colour buffer while the gamma bar moves.

#include <cstdint>
#include <string>

#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "session/scroll_logic.h"

// Bars in id order 10 .. 15; a bar's index is its control id - 10.
enum ColourBar : int32_t {
  kColourGamma = 0,
  kColourAmbient = 1,
  kColourDiffuse = 2,
  kColourSpecular = 3,
  kColourShininess = 4,
  kColourHue = 5,
};
inline constexpr int kColourBarCount = 6;
inline constexpr int32_t kColourPageStep = 16;

// Range and steps of bar `bar`.
ScrollRule ColourBarRule(int32_t bar);

struct ColourPositions {
  int32_t value[kColourBarCount] = {};
};

// Bar positions for the current settings, each kept inside its bar's range: the coefficients
// times 100, truncated (the start values 0.04, 0.7 and 0.2 give 3, 69 and 20); gamma times 100,
// rounded, so that every gamma the bar sets reopens at its own position (1.7 gives 170).
ColourPositions ColourPositionsFrom(const RenderSettings& settings, const GammaTables& tables);

// Writes hue, shininess and the three coefficients (position / 100) back into the settings.
void ApplyColourPositions(const ColourPositions& positions, RenderSettings& settings);

// The display gamma the tables are built for at gamma bar position `position`.
float GammaForPosition(int32_t position);

// "gamma = 1.70" for position 170: the status bar text while the gamma bar moves.
std::string GammaStatusText(int32_t position);

// One patch of the gamma test chart: image rows firstRow .. firstRow + 63 (shown in colour
// buffer rows firstRow + 2 ..) and columns 0 .. 127, clipped to renderWidth x renderHeight and
// to the colour buffer. Its middle (columns 33 .. 96, rows firstRow + 17 .. firstRow + 48)
// dithers white and black, white on a quarter (level 1), half (2) or three quarters (3) of the
// pixels; around it lies the solid grey of the same mean, level x 1020. Writes nothing without a
// colour buffer or for a level outside 1 .. 3.
void DrawGammaPatch(FrameBuffers& frame, int32_t firstRow, int32_t level);

// Whether the dithered middle of a patch is white at a pixel: the chart's pattern alone.
bool GammaDitherWhite(int32_t level, int32_t row, int32_t column);
