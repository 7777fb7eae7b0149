#pragma once
// The display gamma as lookup tables, from the colour buffer's scale to the display's.
// Scales: a gamma-table index 0 .. 16320 (full white), a colour buffer channel 0 .. 4080, an
// output pixel 0 .. 1020.

#include <cstdint>

#include "render/render_settings.h"

inline constexpr int kGammaLevel16Size = 20000;
inline constexpr int kGammaLevel4Size = 5000;

struct GammaTables {
  double gamma = 1.7;
  uint16_t gammaLevel16[kGammaLevel16Size] = {};  // 0 .. 16320 working level -> 0 .. 4080
  uint16_t gammaLevel4[kGammaLevel4Size] = {};    // 0 .. 4080 -> 0 .. 1020
  uint16_t gammaLevel8[kGammaLevel4Size] = {};    // gammaLevel4 / 4
};

// The gamma-corrected 8-bit grey (0 .. 255) of background level `level` (0 .. 255).
int32_t PaneBrushGrey(const GammaTables& tables, int32_t level);

// Rebuilds the three gamma tables for display gamma `gamma` and re-applies the current
// background level (unchanged for every level 0 .. 255), which it returns so that the caller
// can re-create the pane brush for the new gamma.
int32_t BuildGammaTables(RenderSettings& settings, GammaTables& tables, float gamma);
