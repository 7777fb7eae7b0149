/*
 * Turns a fog distance into the surviving share of colour, by the curve that fogMode selects.
 */
#include "render/fog.h"

#include <algorithm>
#include <cmath>

float FogFactor(const RenderSettings& settings, float d) {
  if (d <= 0) return 1;
  switch (settings.fogMode) {
    case kFogExp2: {
      const float density = d * settings.fogDensity;
      return static_cast<float>(std::exp(-double{density} * density));
    }
    case kFogLinear:
      // With a cutoff of 100, d = 25 gives 0.75; from 100 on it stays 0.
      return std::max(0.0f, 1 - d / settings.fogCutoff);
    case kFogS: {
      const float rest = 1 - d / settings.fogCutoff;
      return std::max(0.0f, static_cast<float>(1 - std::exp(-10.0 * rest * rest)));
    }
    default:
      return 1;
  }
}
