/*
 * Converts fog settings to whole bar positions and back, with kRules giving the limits of each
 * bar. FogPositionsFrom clamps through Position, while ApplyFogPositions writes the positions as
 * they come, so they must already lie in range.
 */
#include "session/fog_logic.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr ScrollRule kRules[kFogBarCount] = {
    {1, 500, 15, false}, {0, 10, 15, false}, {1, 100, 10, false}, {0, 255, 10, false}};

// trunc(value) kept inside the bar's range, clamped before the conversion so that no setting
// can overflow it.
int32_t Position(double value, int32_t bar) {
  const double truncated = std::trunc(value);
  // The test is negated because every ordered comparison with NaN is false; NaN thus takes the
  // lower bound and never reaches the cast.
  if (!(truncated >= kRules[bar].lo)) return kRules[bar].lo;  // also NaN
  if (truncated > kRules[bar].hi) return kRules[bar].hi;
  return static_cast<int32_t>(truncated);
}

}  // namespace

ScrollRule FogBarRule(int32_t bar) {
  // An index outside the table takes the nearest bar's rule: -1 gives the density bar's.
  return kRules[std::clamp(bar, 0, kFogBarCount - 1)];
}

FogPositions FogPositionsFrom(const RenderSettings& settings) {
  FogPositions positions;
  positions.value[kFogDensityBar] =
      Position(static_cast<double>(settings.fogDensity) * 10000, kFogDensityBar);
  positions.value[kFogStartBar] = Position(settings.fogStart, kFogStartBar);
  positions.value[kFogCutoffBar] = Position(settings.fogCutoff, kFogCutoffBar);
  positions.value[kFogColourBar] = Position(settings.backgroundLevel, kFogColourBar);
  return positions;
}

// A setting beyond its bar's range is lost here even if another bar moved: a fogStart of 85,
// opened at 10, is stored as 10.
void ApplyFogPositions(const FogPositions& positions, RenderSettings& settings) {
  settings.backgroundLevel = positions.value[kFogColourBar];
  settings.fogDensity = static_cast<float>(positions.value[kFogDensityBar] * 0.0001);
  settings.fogStart = static_cast<float>(positions.value[kFogStartBar]);
  settings.fogCutoff = static_cast<float>(positions.value[kFogCutoffBar]);
}

int32_t FogModeAfterClick(int32_t mode, bool wasChecked) {
  if (mode <= kFogOff || mode > kFogS || wasChecked) return kFogOff;
  return mode;
}
