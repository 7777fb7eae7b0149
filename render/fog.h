#pragma once
// Depth fog. A sphere's fog distance is viewDepthOffset - fogStart + its centre's viewDepth; the
// fog factor is the share of its lit colour that survives, the rest becomes background grey.

#include <cstdint>

#include "render/render_settings.h"

// 1 for d <= 0 in every mode; otherwise Off: 1, Exp2: exp(-(d x fogDensity)^2),
// Lin.: max(0, 1 - d / fogCutoff), S: max(0, 1 - exp(-10 (1 - d / fogCutoff)^2)).
float FogFactor(const RenderSettings& settings, float d);

// Every sample of a sphere has the same fog factor, and neighbouring pixels mostly show the
// same few spheres, so a small direct-mapped cache per shading band spares the exponential.
class FogCache {
 public:
  explicit FogCache(const RenderSettings& settings, float viewDepthOffset)
      : settings_(settings),
        distanceOrigin_(viewDepthOffset - settings.fogStart),
        off_(settings.fogMode == kFogOff) {
    for (Entry& entry : entries_) entry.sphere = -1;
  }

  // Fog factor of sphere `sphere`, whose centre lies at `viewDepth`.
  float Factor(int32_t sphere, float viewDepth) {
    if (off_) return 1;
    // Before the fog's start there is none: the entry is not read, nor its branch guessed.
    if (distanceOrigin_ + viewDepth <= 0) return 1;
    Entry& entry = entries_[static_cast<uint32_t>(sphere) % kEntries];
    if (entry.sphere != sphere) {
      entry.sphere = sphere;
      entry.factor = FogFactor(settings_, distanceOrigin_ + viewDepth);
    }
    return entry.factor;
  }

 private:
  static constexpr uint32_t kEntries = 16;
  struct Entry {
    int32_t sphere;
    float factor;
  };
  const RenderSettings& settings_;
  float distanceOrigin_;
  bool off_;
  Entry entries_[kEntries];
};
