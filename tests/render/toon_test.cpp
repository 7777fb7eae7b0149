#include "render/toon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/render/shading_fixture.h"

namespace {

// Two spheres: code -1 / 2 for sphere 0 (colour (1, 0.5, 0.25)), -2 / 3 for sphere 1.
struct ToonScene : ShadingScene {
  ToonScene() : ShadingScene(8, 8) {
    settings.shadingMode = kShadingToon;
    settings.fogMode = kFogOff;
    AddSphere(OnScreen(-2, 0, 3, 20), 1, 0.5f, 0.25f);
    AddSphere(OnScreen(2, 0, 3, 40), 1, 1, 1);
  }

  float Sample(int32_t code, float out[3]) {
    NoiseState noise;
    SampleContext context(Inputs(), noise);
    return ShadeSample(context, code, 0.3f, -0.7f, out);
  }
};

TEST(ToonSample, FlatTonesAndBlackOutlinesWithoutFog) {
  // One tone per sphere: colour x (diffuse x cos 30 + ambient), clamped to 1.
  const float tone = 0.7f * std::cos(30 * 0.017453292f) + 0.04f;
  const float background = 15 / 255.0f;
  const struct {
    int32_t code;
    float r, g, b;
    float fog;
  } cases[] = {
      {-1, tone, 0.5f * tone, 0.25f * tone, 1},  // inside sphere 0
      {-2, tone, tone, tone, 1},                 // inside sphere 1
      {2, 0, 0, 0, 1},                           // border of sphere 0
      {3, 0, 0, 0, 1},                           // border of sphere 1
      {1, 0, 0, 0, 1},                           // border beside no sphere
      {0, background, background, background, 0},
  };
  for (int lights : {1, 8}) {
    ToonScene scene;
    scene.settings.lastLightIndex = lights - 1;
    scene.settings.lightScale = 1.0f / lights;
    for (const auto& c : cases) {
      float out[3];
      EXPECT_FLOAT_EQ(scene.Sample(c.code, out), c.fog) << c.code;
      EXPECT_NEAR(out[0], c.r, 1e-6) << c.code << ", lights " << lights;
      EXPECT_NEAR(out[1], c.g, 1e-6) << c.code << ", lights " << lights;
      EXPECT_NEAR(out[2], c.b, 1e-6) << c.code << ", lights " << lights;
    }
  }

  // A bright tone clamps to 1.
  ToonScene scene;
  scene.settings.ambient = 0.9f;
  float out[3];
  scene.Sample(-2, out);
  EXPECT_EQ(out[0], 1.0f);
}

TEST(ToonSample, FogFadesOutlinesTowardTheBackground) {
  ToonScene scene;
  scene.settings.fogMode = kFogExp2;
  scene.settings.fogDensity = 0.025f;
  scene.settings.fogStart = 60;
  scene.view.viewDepthOffset = 60;  // fog distance = depth: 20 for sphere 0, 40 for sphere 1
  const float background = 15 / 255.0f;
  float out[3];
  const float far = std::exp(-1.0f);
  EXPECT_NEAR(scene.Sample(3, out), far, 1e-6);
  EXPECT_NEAR(out[1], (1 - far) * background, 1e-6);
  const float near = std::exp(-0.25f);
  EXPECT_NEAR(scene.Sample(2, out), near, 1e-6);
  EXPECT_NEAR(out[1], (1 - near) * background, 1e-6);
  // The interior fades the same way.
  const float tone = 0.7f * std::cos(30 * 0.017453292f) + 0.04f;
  EXPECT_NEAR(scene.Sample(-2, out), far, 1e-6);
  EXPECT_NEAR(out[1], tone * far + (1 - far) * background, 1e-6);
  // A border beside no sphere has no fog distance and stays black.
  EXPECT_EQ(scene.Sample(1, out), 1.0f);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(ToonBand, MixedOutlineBlocksAreSupersampled) {
  // Row: interior, a block of one outline cell and three interior cells, interior. Light 0 off
  // and ambient 0.5 make the white sphere's tone 0.5 (v 510); the mixed block is
  // trunc(255 x 1.5) = 382.
  ToonScene scene;
  scene.settings.lightPolar[0] = 89;
  ComputeLightVectors(scene.settings);
  scene.settings.ambient = 0.5f;
  for (int x = 0; x < 8; ++x) scene.SetPixel(0, x, 0, -2);
  scene.SetCell(0, 3, 1, 3);  // one cell of pixel 1 on the border of sphere 1
  scene.Shade();
  EXPECT_EQ(scene.Out(0, 0, 0), 3 * 510 + 382);
  EXPECT_EQ(scene.Out(1, 0, 0), 510 + 2 * 382 + 510);
  EXPECT_EQ(scene.Out(2, 0, 0), 382 + 2 * 510 + 510);
  EXPECT_EQ(scene.Out(3, 0, 0), 4 * 510);
}

}  // namespace
