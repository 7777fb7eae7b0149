#pragma once
// The values behind the "Background/Fog Settings" bars and fog mode buttons.

#include <cstdint>

#include "render/render_settings.h"
#include "session/scroll_logic.h"

// Bars in id order 11 .. 14; a bar's index is its control id - 11.
enum FogBar : int32_t {
  kFogDensityBar = 0,
  kFogStartBar = 1,
  kFogCutoffBar = 2,
  kFogColourBar = 3
};
inline constexpr int kFogBarCount = 4;

// Range and steps of bar `bar`.
ScrollRule FogBarRule(int32_t bar);

struct FogPositions {
  int32_t value[kFogBarCount] = {};
};

// Bar positions for the current settings: density x 10000, start, cutoff (truncated) and the
// background level, each kept inside its bar's range (a fogStart of 85 opens at 10).
FogPositions FogPositionsFrom(const RenderSettings& settings);

// Writes all four values back, whichever bar moved: fogDensity = position x 0.0001, fogStart,
// fogCutoff and backgroundLevel.
void ApplyFogPositions(const FogPositions& positions, RenderSettings& settings);

// The fog mode after a click on mode button `mode` (0 Off .. 3 S/+Cutoff) that was checked or
// not before the click: a second click on a checked fog mode turns the fog off.
int32_t FogModeAfterClick(int32_t mode, bool wasChecked);
