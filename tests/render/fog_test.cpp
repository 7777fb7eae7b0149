#include "render/fog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FogFactor, Modes) {
  const struct {
    int mode;
    float d;
    double expected;
  } cases[] = {
      {kFogOff, 1000, 1},
      {kFogExp2, 40, std::exp(-1.0)},
      {kFogExp2, 20, std::exp(-0.25)},
      {kFogLinear, 5, 0.5},
      {kFogLinear, 10, 0},
      {kFogLinear, 15, 0},  // beyond the cutoff: no negative share of colour
      {kFogS, 1e-4f, 1 - std::exp(-10.0)},
      {kFogS, 5, 1 - std::exp(-2.5)},
      {kFogS, 10, 0},
      // Nearer than the fog start nothing is fogged, in every mode.
      {kFogExp2, 0, 1},
      {kFogExp2, -50, 1},
      {kFogLinear, -1, 1},
      {kFogS, 0, 1},
  };
  RenderSettings settings;
  settings.fogDensity = 0.025f;
  settings.fogCutoff = 10;
  for (const auto& c : cases) {
    settings.fogMode = c.mode;
    EXPECT_NEAR(FogFactor(settings, c.d), c.expected, 1e-6) << "mode " << c.mode << " d " << c.d;
  }
}

TEST(FogCache, AgreesWithFogFactorWhenSpheresShareAnEntry) {
  RenderSettings settings;
  settings.fogMode = kFogExp2;
  settings.fogStart = 85;
  const float viewDepthOffset = 60;
  FogCache cache(settings, viewDepthOffset);
  // Spheres 3, 19, 35 and 51 fall on the same entry; each must get its own depth's factor,
  // 51 lying before the fog's start.
  const struct {
    int sphere;
    float depth;
  } lookups[] = {{3, 40}, {19, 60}, {3, 40},  {35, 70}, {19, 60},
                 {0, 25}, {3, 40},  {51, 10}, {3, 40},  {51, 10}};
  for (const auto& l : lookups) {
    EXPECT_EQ(cache.Factor(l.sphere, l.depth),
              FogFactor(settings, viewDepthOffset - settings.fogStart + l.depth))
        << l.sphere;
  }
}

}  // namespace
