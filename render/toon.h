#pragma once
// Toon shading: one flat tone per sphere, from light 0 alone, and dark outlines along the borders
// that the outline pass marked in the index plane. Codes after that pass: 0 background away from
// borders, -k inside sphere k - 1 (cut faces included), k + 1 a border cell of sphere k - 1 (its
// own rim or the background beside it), 1 a border cell that borders no sphere.

#include <algorithm>
#include <cstdint>

#include "base/noise.h"
#include "render/shader.h"

SFERION_HOT_INLINE float ShadeToonSample(SampleContext& context, int32_t code, float out[3]) {
  const float background = context.settings.backgroundIntensity;

  // Background away from any border.
  if (code == 0) {
    out[0] = out[1] = out[2] = background;
    return 0;
  }

  // Outline cell: black, faded toward the background grey by its sphere's fog. Code 1 borders no
  // sphere and so has no fog distance; it stays black as it would without fog.
  if (code > 0) {
    const int32_t sphere = code - 2;
    const float fog =
        sphere >= 0 ? context.fog.Factor(sphere, context.spheres[sphere].viewDepth) : 1.0f;
    out[0] = out[1] = out[2] = (1 - fog) * background;
    return fog;
  }

  // Interior: the jitter is drawn as for a lit sample, but a flat tone does not use it.
  NextNoise(context.noise);
  NextNoise(context.noise);
  const int32_t sphere = -code - 1;
  const ViewSphere& s = context.spheres[sphere];
  const float* colour = context.colours[s.colourIndex];
  const float fog = context.fog.Factor(sphere, s.viewDepth);
  const float light = context.flatDiffuse + context.settings.ambient;
  const float fogTerm = (1 - fog) * background;
  for (int k = 0; k < 3; ++k) out[k] = std::min(1.0f, colour[k] * light * fog + fogTerm);
  return fog;
}
