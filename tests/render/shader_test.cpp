#include "render/shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <random>
#include <thread>
#include <vector>

#include "base/processor_features.h"
#include "tests/render/shading_fixture.h"

namespace {

// Cut faces under these settings show colour x 0.5 wherever they are sampled (light 0 off, so
// no diffuse and no highlight, no fog), which makes whole pixels exact: colour 1 gives v = 510,
// 0.5 gives 255, 0.25 gives 127.
void FlatCutFaces(ShadingScene& scene, int32_t backgroundLevel) {
  scene.settings.lightPolar[0] = 89;
  ComputeLightVectors(scene.settings);
  scene.settings.ambient = 0.5f;
  scene.settings.fogMode = kFogOff;
  SetBackgroundLevel(scene.settings, backgroundLevel);
}

void ExpectPixel(const ShadingScene& scene, int32_t x, int32_t y, int r, int g, int b) {
  EXPECT_EQ(scene.Out(x, y, 0), r) << "pixel " << x << " row " << y;
  EXPECT_EQ(scene.Out(x, y, 1), g) << "pixel " << x << " row " << y;
  EXPECT_EQ(scene.Out(x, y, 2), b) << "pixel " << x << " row " << y;
}

TEST(ShadeBand, UniformBackgroundRowsAndOnlyTheBandsRows) {
  const struct {
    int level;
    int out;
  } cases[] = {{15, 240}, {128, 2048}, {0, 0}, {255, 4080}};
  for (const auto& c : cases) {
    ShadingScene scene(8, 4);
    SetBackgroundLevel(scene.settings, c.level);
    scene.Shade(0, 0, 2);  // rows 0 and 1
    for (int x = 0; x < 8; ++x) {
      for (int y = 0; y < 2; ++y) ExpectPixel(scene, x, y, c.out, c.out, c.out);
      for (int y = 2; y < 4; ++y) ExpectPixel(scene, x, y, kUntouched, kUntouched, kUntouched);
    }
    scene.Shade(0, 1, 2);
    for (int x = 0; x < 8; ++x) {
      for (int y = 0; y < 4; ++y) ExpectPixel(scene, x, y, c.out, c.out, c.out);
    }
  }
}

TEST(ShadeBand, ThreePixelRow) {
  ShadingScene scene(3, 1);
  FlatCutFaces(scene, 15);                                               // background v = 60
  const int32_t a = scene.AddSphere(OnScreen(0, 0, 2), 1, 0.5f, 0.25f);  // v (510, 255, 127)
  const int32_t b = scene.AddSphere(OnScreen(1, 0, 2), 0.5f, 0.25f, 1);  // v (255, 127, 510)
  scene.SetPixel(0, 1, 0, -a);
  scene.SetPixel(0, 2, 0, -b);
  scene.Shade();
  ExpectPixel(scene, 0, 0, 3 * 60 + 510, 3 * 60 + 255, 3 * 60 + 127);
  ExpectPixel(scene, 1, 0, 60 + 2 * 510 + 255, 60 + 2 * 255 + 127, 60 + 2 * 127 + 510);
  ExpectPixel(scene, 2, 0, 3 * 255 + 510, 3 * 127 + 255, 3 * 510 + 127);
}

TEST(ShadeBand, NarrowRowsRepeatTheEdge) {
  for (int width = 1; width <= 2; ++width) {
    ShadingScene scene(width, 1);
    FlatCutFaces(scene, 15);
    const int32_t a = scene.AddSphere(OnScreen(0, 0, 2), 1, 1, 1);
    scene.SetPixel(0, 0, 0, -a);
    scene.Shade();
    if (width == 1) {
      ExpectPixel(scene, 0, 0, 4 * 510, 4 * 510, 4 * 510);
    } else {
      ExpectPixel(scene, 0, 0, 3 * 510 + 60, 3 * 510 + 60, 3 * 510 + 60);
      ExpectPixel(scene, 1, 0, 3 * 60 + 510, 3 * 60 + 510, 3 * 60 + 510);
    }
    ExpectPixel(scene, width, 0, kUntouched, kUntouched, kUntouched);
  }
}

TEST(ShadeBand, FilterBoxesWhereTheRightNeighbourIsFogged) {
  // Linear fog from depth 0 with cutoff 10: fog factors 1 (depth 0), 0.875 (1.25) and 0.84375
  // (1.5625), all exact; a white cut face then has v 510, 446 and 430. Background level 0.
  ShadingScene scene(7, 2);
  FlatCutFaces(scene, 0);
  scene.settings.fogMode = kFogLinear;
  scene.settings.fogCutoff = 10;
  scene.settings.fogStart = 0;
  scene.view.viewDepthOffset = 0;
  const int32_t clear = scene.AddSphere(OnScreen(0, 0, 50, 0), 1, 1, 1);
  const int32_t light = scene.AddSphere(OnScreen(0, 0, 50, 1.25f), 1, 1, 1);
  const int32_t dense = scene.AddSphere(OnScreen(0, 0, 50, 1.5625f), 1, 1, 1);
  const int32_t row0[7] = {clear, clear, light, clear, dense, clear, clear};
  const int32_t row1[7] = {clear, clear, clear, clear, 0, clear, clear};
  for (int x = 0; x < 7; ++x) {
    scene.SetPixel(0, x, 0, -row0[x]);
    scene.SetPixel(0, x, 1, -row1[x]);
  }
  scene.Shade();
  // The pixel before the last, and the last, never box, whatever the fog.
  const int expected0[7] = {2040,
                            510 + 1020 + 446,
                            510 + 892 + 510,
                            4 * (446 + 510 + 430) / 3,
                            510 + 860 + 510,
                            430 + 1020 + 510,
                            2040};
  // The background's fog factor is 0: the pixel to its left is boxed.
  const int expected1[7] = {2040, 2040, 2040, 4 * (510 + 510 + 0) / 3, 1020, 0 + 1020 + 510, 2040};
  for (int x = 0; x < 7; ++x) {
    ExpectPixel(scene, x, 0, expected0[x], expected0[x], expected0[x]);
    ExpectPixel(scene, x, 1, expected1[x], expected1[x], expected1[x]);
  }
}

TEST(ShadeBand, RedGreenStereoSharesTheMiddleColumns) {
  // Pass 0 sees colour (1, 0.5, 0.25), v (510, 255, 127); pass 1 sees (0.25, 1, 0.5).
  ShadingScene scene(6, 1);
  scene.view.stereoMode = kStereoRedGreen;
  FlatCutFaces(scene, 15);
  const int32_t first = scene.AddSphere(OnScreen(0, 0, 50), 1, 0.5f, 0.25f);
  const int32_t second = scene.AddSphere(OnScreen(0, 0, 50), 0.25f, 1, 0.5f);
  for (int x = 0; x < 6; ++x) {
    scene.SetPixel(0, x, 0, -first);
    scene.SetPixel(1, x, 0, -second);
  }
  // Grey of [1 2 1] = 4v: 0.1 x (3 x 2040 + 6 x 1020 + 508) and 0.1 x (3 x 508 + 6 x 2040 + 1020).
  const int greyFirst = 1274;
  const int greySecond = 1478;

  scene.Shade(0);
  for (int x = 1; x <= 3; ++x) ExpectPixel(scene, x, 0, greyFirst, kUntouched, kUntouched);
  scene.Shade(1);
  for (int x = 1; x <= 3; ++x) ExpectPixel(scene, x, 0, greyFirst, greySecond, greySecond);
  for (int x : {0, 4, 5}) ExpectPixel(scene, x, 0, 4 * 127, 4 * 510, 4 * 255);
}

TEST(ShadeBand, SideBySideSecondEyeGoesRight) {
  for (StereoMode stereo : {kStereoParallel, kStereoCross}) {
    ShadingScene scene(4, 1);
    scene.view.stereoMode = stereo;
    FlatCutFaces(scene, 15);
    const int32_t first = scene.AddSphere(OnScreen(0, 0, 50), 1, 1, 1);
    const int32_t second = scene.AddSphere(OnScreen(0, 0, 50), 0.5f, 0.5f, 0.5f);
    for (int x = 0; x < 4; ++x) {
      scene.SetPixel(0, x, 0, -first);
      scene.SetPixel(1, x, 0, -second);
    }
    scene.Shade(0);
    for (int x = 4; x < 8; ++x) ExpectPixel(scene, x, 0, kUntouched, kUntouched, kUntouched);
    scene.Shade(1);
    for (int x = 0; x < 4; ++x) ExpectPixel(scene, x, 0, 2040, 2040, 2040);
    for (int x = 4; x < 8; ++x) ExpectPixel(scene, x, 0, 1020, 1020, 1020);
  }
}

TEST(ShadeBand, ConcurrentBandsAndEntryWidthsGiveOneImage) {
  // Cut faces and background only, so that the image does not depend on the noise.
  constexpr int kWidth = 37, kHeight = 23;
  std::vector<int32_t> codes(4 * kWidth * kHeight);
  std::mt19937 random(7);
  for (int32_t& code : codes) code = -static_cast<int32_t>(random() % 4);

  std::vector<uint16_t> reference;
  for (int32_t width : {kIndex8, kIndex16, kIndex32}) {
    for (int bands : {1, 3, 8}) {
      ShadingScene scene(kWidth, kHeight, width);
      scene.settings.fogMode = kFogExp2;
      scene.settings.fogStart = scene.view.viewDepthOffset;  // fog distance = centre depth
      scene.AddSphere(OnScreen(0, 0, 50, 10), 1, 0.5f, 0.25f);
      scene.AddSphere(OnScreen(0, 0, 50, 30), 0.25f, 1, 0.5f);
      scene.AddSphere(OnScreen(0, 0, 50, 50), 0.5f, 0.25f, 1);
      for (int r = 0; r < 2 * kHeight; ++r) {
        for (int c = 0; c < 2 * kWidth; ++c) scene.SetCell(0, c, r, codes[r * 2 * kWidth + c]);
      }
      const ShadeInputs inputs = scene.Inputs();
      std::vector<std::thread> workers;
      for (int i = 1; i < bands; ++i) {
        workers.emplace_back([&inputs, i, bands] {
          NoiseState noise{static_cast<uint32_t>(i)};
          ShadeWorker(inputs, WorkerBand{i, bands, 0}, noise);
        });
      }
      NoiseState noise;
      ShadeWorker(inputs, WorkerBand{0, bands, 0}, noise);
      for (std::thread& worker : workers) worker.join();

      std::vector<uint16_t> image;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          for (int k = 0; k < 3; ++k) image.push_back(scene.Out(x, y, k));
        }
      }
      if (reference.empty()) {
        reference = image;
        EXPECT_EQ(std::count(image.begin(), image.end(), kUntouched), 0);
      } else {
        EXPECT_EQ(image, reference) << "index width " << width << ", " << bands << " bands";
      }
    }
  }
}

TEST(ShadeWorker, SpheresSitAtTheViewAxisPlusThePan) {
  // A sphere of radius 15 px at (3, -4) from the view axis, lit straight on with no highlight
  // and no fog: its brightness falls off symmetrically around its centre. The view axis is the
  // image centre (20, 20) plus the pan (6, 2), so the centre is image pixel (29, 18).
  ShadingScene scene(41, 41);
  scene.settings.lightPolar[0] = 0;
  ComputeLightVectors(scene.settings);
  BuildSpecularTable(scene.settings, 0, 50);
  scene.settings.fogMode = kFogOff;
  scene.view.panX = 6;
  scene.view.panY = 2;
  const int32_t code = scene.AddSphere(OnScreen(3, -4, 15), 1, 1, 1);
  for (int y = 0; y < 41; ++y) {
    for (int x = 0; x < 41; ++x) scene.SetPixel(0, x, y, code);
  }
  scene.Shade();
  const auto at = [&](int x, int y) { return static_cast<int>(scene.Out(x, y, 1)); };
  // Five pixels from the centre on each side: equal up to the jitter (a pixel's error would
  // be about 70).
  EXPECT_NEAR(at(24, 18), at(34, 18), 40);
  EXPECT_NEAR(at(29, 13), at(29, 23), 40);
  EXPECT_NEAR(at(24, 18), at(29, 13), 40);
  // ...and clearly brighter than eight pixels out.
  EXPECT_GT(at(34, 18), at(37, 18) + 100);
  EXPECT_GT(at(29, 23), at(29, 26) + 100);
}

// A noise state for one row shaded as a band of its own: the first `skip` draws go to the
// background pixels left of the pixel under test, and the next ones jitter that pixel's samples
// by at most 0.06 px in each direction: its pixel jitter (modulus 11) is zero and its surface
// jitter (modulus 33) within two steps of zero.
NoiseState QuietNoise(int skip, std::initializer_list<int> moduli) {
  for (uint32_t seed = 1;; ++seed) {
    NoiseState probe{seed};
    for (int i = 0; i < skip; ++i) NextNoise(probe);
    bool quiet = true;
    for (auto m = moduli.begin(); m != moduli.end() && quiet; ++m) {
      const int32_t value = NextNoise(probe) % *m;
      quiet = *m == 11 ? value == 5 : std::abs(value - 16) <= 2;
    }
    if (quiet) return NoiseState{seed};
  }
}

// Where a pixel's samples lie, relative to the pixel's place x - centreX, y - centreY. Every
// sample has its own sphere of radius 0.16 px centred where the sample should be: lit only within
// 0.125 px of that centre (beyond, q = r^2 - d^2 falls below 0.01), so a sample taken a quarter
// pixel off, or in another cell's place, comes out black.
TEST(ShadeBand, SamplesLieWhereTheirCellsAre) {
  struct Case {
    const char* name;
    bool preview, secondEye, fourSamples;
    int32_t x;
    float dx, dy;  // the first sample (cell a); b, c and d follow half a pixel right, up, both
  } cases[] = {
      {"four samples", false, false, true, 2, 0, -0.25f},
      {"four samples, pixel 0", false, false, true, 0, -0.25f, -0.25f},
      {"four samples, second eye", false, true, true, 2, 0, -0.25f},
      {"four samples, preview", true, false, true, 2, 0, 0},
      {"four samples, preview, pixel 0", true, false, true, 0, -0.25f, 0},
      {"four samples, preview second eye", true, true, true, 2, -0.25f, -0.25f},
      {"four samples, preview second eye, pixel 0", true, true, true, 0, -0.5f, -0.25f},
      {"one sample", false, false, false, 2, 0.25f, 0},
      {"one sample, pixel 0", false, false, false, 0, 0, 0},
      {"one sample, preview", true, false, false, 2, 0.25f, 0.25f},
      {"one sample, preview second eye", true, true, false, 2, 0.25f, 0},
      {"one sample, preview second eye, pixel 0", true, true, false, 0, -0.25f, 0},
  };
  constexpr int32_t kWidth = 8, kHeight = 3, kRow = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShadingScene scene(kWidth, kHeight);
    scene.settings.lightAzimuth[0] = 0;
    scene.settings.lightPolar[0] = 0;
    ComputeLightVectors(scene.settings);
    BuildSpecularTable(scene.settings, 0, 50);
    scene.settings.ambient = 0;
    scene.settings.diffuse = 1;
    scene.settings.fogMode = kFogOff;
    SetBackgroundLevel(scene.settings, 0);
    scene.frame.previewMode = c.preview ? 1 : 0;
    scene.view.stereoMode = c.secondEye ? kStereoParallel : kStereoOff;
    const int32_t plane = c.secondEye ? 1 : 0;
    const float x0 = static_cast<float>(c.x - scene.frame.renderCentreX) + c.dx;
    const float y0 = static_cast<float>(kRow - scene.frame.renderCentreY) + c.dy;

    if (c.fourSamples) {
      // Cells a, b, c, d: red, green, blue and white, so that each channel needs two samples.
      const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
      for (int i = 0; i < 4; ++i) {
        const int32_t code = scene.AddSphere(
            OnScreen(x0 + 0.5f * static_cast<float>(i & 1), y0 + 0.5f * static_cast<float>(i >> 1),
                     0.16f),
            colours[i][0], colours[i][1], colours[i][2]);
        scene.SetCell(plane, 2 * c.x + (i & 1), 2 * kRow + (i >> 1), code);
      }
    } else {
      scene.SetPixel(plane, c.x, kRow, scene.AddSphere(OnScreen(x0, y0, 0.16f), 1, 1, 1));
    }
    NoiseState noise = c.fourSamples ? QuietNoise(2 * c.x, {33, 33, 33, 33, 33, 33, 33, 33})
                                     : QuietNoise(2 * c.x, {11, 11, 33, 33});
    ShadeWorker(scene.Inputs(), WorkerBand{kRow, kHeight, c.secondEye ? 1 : 0}, noise);

    // The neighbours are black background, so the filter leaves 3 v at pixel 0 and, boxed
    // beside the background's zero fog factor, 4 v / 3 inside the row. Lit, every channel of v
    // is above 0.86 x 510 (two samples) or 0.86 x 1020 (one); one dark sample drops it to 255.
    const int32_t column = (c.secondEye ? kWidth : 0) + c.x;
    for (int k = 0; k < 3; ++k) {
      const int32_t out = scene.Out(column, kRow, k);
      const int32_t v = c.x == 0 ? out / 3 : 3 * out / 4;
      EXPECT_GT(v, 400) << "channel " << k;
    }
  }
}

// One sample at the centre of sphere 0's disc, with zero jitter. The big sphere: disc radius 5
// px at the view origin, centre depth 10, and one view unit per pixel (eyeDepth -1, projScale
// 2), so its centre sample casts its shadow rays from (0, 0, 5).
struct CentreSampleCase {
  const char* name;
  std::function<void(ShadingScene&)> setup;
  int32_t code;
  float expected;
  float expectedFog;
};

TEST(ShadeSample, LightsShadowsFogAndHighlight) {
  const auto twoLights = [](ShadingScene& s) {
    s.settings.lastLightIndex = 1;
    s.settings.lightScale = 0.5f;
    s.settings.lightAzimuth[1] = 90;  // (0.866, 0, 0.5): N.L = 0.5 at the centre
    s.settings.lightPolar[1] = 60;
    ComputeLightVectors(s.settings);
  };
  const auto shadows = [](ShadingScene& s) {
    s.settings.shadingMode = kShadingShadow;
  };
  const auto blockerOfLight0 = [](ShadingScene& s) {
    ViewSphere blocker = OnScreen(40, 40, 1);
    blocker.viewDepth = 2;  // on light 0's ray, beside light 1's
    s.AddSphere(blocker, 1, 1, 1);
  };
  // Colour 0.5, ambient 0.04, diffuse 0.7; the highlight of a light straight ahead is the peak
  // 0.05 (shininess 50 x specular 0.001), light 1's is below 1e-9.
  const CentreSampleCase cases[] = {
      {"one light straight ahead: diffuse 0.7 and the peak", [](ShadingScene&) {}, 1,
       0.5f * 0.74f + 0.05f, 1},
      {"two lights", twoLights, 1, 0.5f * (0.525f + 0.04f) + 0.025f, 1},
      {"two lights, second switched off: still halves",
       [](ShadingScene& s) {
         s.settings.lastLightIndex = 1;
         s.settings.lightScale = 0.5f;
         s.settings.lightPolar[1] = 89;
         ComputeLightVectors(s.settings);
       },
       1, 0.5f * (0.35f + 0.04f) + 0.025f, 1},
      {"shadows, nothing in the way",
       [&](ShadingScene& s) {
         twoLights(s);
         shadows(s);
       },
       1, 0.5f * (0.525f + 0.04f) + 0.025f, 1},
      {"shadows, light 0 of two blocked",
       [&](ShadingScene& s) {
         twoLights(s);
         shadows(s);
         blockerOfLight0(s);
       },
       1, 0.5f * ((0.4f * 0.7f + 0.5f * 0.7f) / 2 + 0.04f) + 0.025f * 0.5f, 1},
      {"shadows, the only light blocked",
       [&](ShadingScene& s) {
         shadows(s);
         blockerOfLight0(s);
       },
       1, 0.5f * (0.4f * 0.7f + 0.04f), 1},
      {"blocker ignored without shadows", [&](ShadingScene& s) { blockerOfLight0(s); }, 1,
       0.5f * 0.74f + 0.05f, 1},
      // A face toward the viewer reads the table at the half vector's depth, 1024: no peak.
      {"cut face: light 0 flat, never scaled", [&](ShadingScene& s) { twoLights(s); }, -1,
       0.5f * 0.74f + 0.001f, 1},
      {"disc below 0.1 px: ambient only",
       [](ShadingScene& s) { s.spheres[0].screenRadius = 0.099f; }, 1, 0.5f * 0.04f, 1},
      {"Exp2 fog at distance 40",
       [](ShadingScene& s) {
         s.settings.fogMode = kFogExp2;
         s.settings.fogDensity = 0.025f;
         s.settings.fogStart = 20;
         s.view.viewDepthOffset = 50;  // 50 - 20 + depth 10
       },
       1, (0.5f * 0.74f + 0.05f) * std::exp(-1.0f) + (1 - std::exp(-1.0f)) * 15 / 255.0f,
       std::exp(-1.0f)},
      {"background", [](ShadingScene&) {}, 0, 15 / 255.0f, 0},
  };
  for (const CentreSampleCase& c : cases) {
    ShadingScene scene(8, 8);
    scene.settings.lightAzimuth[0] = 0;
    scene.settings.lightPolar[0] = 0;
    ComputeLightVectors(scene.settings);
    BuildSpecularTable(scene.settings, 0.001f, 50);
    scene.settings.fogMode = kFogOff;
    scene.view.eyeDepth = -1;
    scene.view.projScale = 2;
    ViewSphere big = OnScreen(0, 0, 5, 10);
    scene.AddSphere(big, 0.5f, 0.5f, 0.5f);
    c.setup(scene);

    NoiseState noise = ZeroJitterNoise(2);
    SampleContext context(scene.Inputs(), noise);
    float out[3];
    const float fog = ShadeSample(context, c.code, 0, 0, out);
    EXPECT_NEAR(fog, c.expectedFog, 1e-6) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.expected, 2e-6) << c.name;
  }
}

// A light that meets the surface almost edge on (0 <= N.L <= 0.01) adds no light, but when it is
// blocked it still takes its share of the highlight away: with two lights, the highlight of
// the other one is halved. Facing away from the light (N.L < 0) nothing is traced and nothing
// counts. Light 0 is tilted 60 degrees toward +x; the sample sits left of the centre of the big
// sphere where its normal makes the wanted N.L with light 0; light 1 shines straight ahead and
// gives the highlight. The blocker sits on light 0's ray only.
TEST(ShadeSample, EdgeOnBlockedLightStillCounts) {
  struct Case {
    float wantedNl;
    bool counts;
  } cases[] = {{0.005f, true}, {0.0002f, true}, {-0.005f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N.L " << c.wantedNl);
    // The red channel of the sample, with or without shadows, the blocker and a highlight.
    const auto shade = [&](bool shadows, bool blocker, float specular) {
      ShadingScene scene(8, 8);
      scene.settings.lastLightIndex = 1;
      scene.settings.lightScale = 0.5f;
      scene.settings.lightAzimuth[0] = 90;
      scene.settings.lightPolar[0] = 60;
      scene.settings.lightAzimuth[1] = 0;
      scene.settings.lightPolar[1] = 0;
      ComputeLightVectors(scene.settings);
      BuildSpecularTable(scene.settings, specular, 4);
      scene.settings.fogMode = kFogOff;
      if (shadows) scene.settings.shadingMode = kShadingShadow;
      scene.view.eyeDepth = -1;
      scene.view.projScale = 2;  // one view unit per pixel
      const float radius = 5;
      scene.AddSphere(OnScreen(0, 0, radius, 10), 0.5f, 0.5f, 0.5f);

      // The normal in the x-z plane at angle psi from the viewer, with N.L = wantedNl.
      const float* l = scene.settings.lightDir[0];
      const double lightAngle = std::atan2(double{l[0]}, double{l[2]});
      const double psi = lightAngle - std::acos(c.wantedNl / std::hypot(l[0], l[2]));
      const auto x = static_cast<float>(radius * std::sin(psi));
      const float nz = std::sqrt(radius * radius - x * x);
      const float nl = (x * l[0] + nz * l[2]) / radius;
      EXPECT_NEAR(nl, c.wantedNl, 2e-4);
      EXPECT_LE(nl, 0.01f);

      if (blocker) {
        // Four units along light 0's ray from the surface point (x, 0, 10 - nz).
        ViewSphere b = OnScreen(40, 40, 1);
        b.viewX = x + 4 * l[0];
        b.viewY = 4 * l[1];
        b.viewDepth = 10 - nz - 4 * l[2];
        scene.AddSphere(b, 1, 1, 1);
      }
      NoiseState noise = ZeroJitterNoise(2);
      SampleContext context(scene.Inputs(), noise);
      float out[3];
      ShadeSample(context, 1, x, 0, out);
      return out[0];
    };
    const float matte = shade(true, true, 0);
    const float open = shade(true, false, 0.9f);
    const float highlight = open - matte;  // light 1's highlight, already halved by lightScale
    ASSERT_GT(highlight, 0.1f);
    EXPECT_FLOAT_EQ(shade(false, true, 0.9f), open);  // without shadows the blocker is nothing
    EXPECT_NEAR(shade(true, true, 0.9f), c.counts ? matte + 0.5f * highlight : open, 1e-6);
  }
}

TEST(ShadeSample, HighlightPeakClampsToWhite) {
  ShadingScene scene(8, 8);
  scene.settings.lightPolar[0] = 0;
  ComputeLightVectors(scene.settings);
  scene.settings.fogMode = kFogOff;
  scene.AddSphere(OnScreen(0, 0, 10), 0.2f, 0.3f, 0.4f);
  NoiseState noise = ZeroJitterNoise(2);
  SampleContext context(scene.Inputs(), noise);
  float out[3];
  ShadeSample(context, 1, 0, 0, out);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], 1.0f);

  // Off the top of the highlight the table takes over: far below the peak of 10.
  context.noise = ZeroJitterNoise(2);
  ShadeSample(context, 1, 6, 0, out);
  EXPECT_LT(out[0], 0.9f);
  EXPECT_GT(out[0], 0.2f * 0.04f);
}

TEST(ShadeSample, RimSamplesGetAmbientOnly) {
  // Beyond the disc (a sample of a rim cell shifted by the jitter) there is no normal to light.
  ShadingScene scene(8, 8);
  scene.settings.fogMode = kFogOff;
  scene.settings.lightPolar[0] = 0;
  ComputeLightVectors(scene.settings);
  scene.AddSphere(OnScreen(0, 0, 3), 1, 1, 1);
  NoiseState noise;
  SampleContext context(scene.Inputs(), noise);
  float out[3];
  for (float x : {3.5f, -4.0f, 10.0f}) {
    ShadeSample(context, 1, x, 0, out);
    EXPECT_FLOAT_EQ(out[0], 0.04f) << x;
  }
}

}  // namespace

// Pixels whose four cells differ are shaded four samples side by side in Phong, with shadows and
// without, and in Phong two such pixels eight samples side by side where the processor has
// AVX2. Against the sample-by-sample loop, to the bit: every pixel shows two small spheres of
// its own, a cut face or the background in its cells, so that samples land on discs, on their
// rims and beside them, in front of and behind the fog, under one light and several, with the
// highlight in the table and at its peak, and, with shadows, in the shadow of the neighbours
// that overlap them or in the light.
TEST(ShadeBand, FourSamplesAtOnceShadeAsOneByOne) {
  struct Case {
    const char* name;
    int32_t lights;
    int32_t fogMode;
    int32_t indexWidth;
    StereoMode stereo;
    int32_t width, height;
    ShadingMode shading = kShadingPhong;
  } cases[] = {
      {"one light, no fog", 1, kFogOff, kIndex16, kStereoOff, 24, 12},
      {"three lights, exp2 fog", 3, kFogExp2, kIndex32, kStereoOff, 24, 12},
      {"two lights, linear fog, 8-bit cells", 2, kFogLinear, kIndex8, kStereoOff, 9, 7},
      {"red/green, S fog", 1, kFogS, kIndex16, kStereoRedGreen, 24, 12},
      {"shadows, one light", 1, kFogOff, kIndex16, kStereoOff, 24, 12, kShadingShadow},
      {"shadows, three lights, exp2 fog", 3, kFogExp2, kIndex32, kStereoOff, 24, 12,
       kShadingShadow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four at once, one by one, with shadows one by one without them, and eight at once where
    // the processor can.
    std::vector<uint16_t> pictures[4];
    for (const int run : {0, 1, 2, 3}) {
      if (run == 2 && c.shading != kShadingShadow) continue;
      if (run == 3 && !DetectProcessorFeatures().cpuHasAvx2) continue;
      const bool fourAtOnce = run == 0 || run == 3;
      std::mt19937 random(7);
      std::uniform_real_distribution<float> unit(0.0f, 1.0f);
      ShadingScene scene(c.width, c.height, c.indexWidth);
      scene.settings.lastLightIndex = c.lights - 1;
      scene.settings.lightScale = 1.0f / static_cast<float>(c.lights);
      for (int32_t i = 0; i < c.lights; ++i) {
        scene.settings.lightAzimuth[i] = 40 + 70 * i;
        scene.settings.lightPolar[i] = 20 + 15 * i;
      }
      ComputeLightVectors(scene.settings);
      BuildSpecularTable(scene.settings, 0.8f, 30);
      scene.settings.fogMode = c.fogMode;
      scene.settings.fogStart = scene.view.viewDepthOffset;  // fog distance = centre depth
      scene.settings.fogCutoff = 12;
      scene.settings.fogDensity = 0.1f;
      scene.view.stereoMode = c.stereo;
      scene.settings.shadingMode = run == 2 ? kShadingPhong : c.shading;
      for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
          int32_t codes[2];
          for (int32_t& code : codes) {
            const float cx = static_cast<float>(x - scene.frame.renderCentreX) + 0.25f +
                             1.4f * (unit(random) - 0.5f);
            const float cy =
                static_cast<float>(y - scene.frame.renderCentreY) + 1.4f * (unit(random) - 0.5f);
            code = scene.AddSphere(OnScreen(cx, cy, 0.1f + 1.4f * unit(random), 20 * unit(random)),
                                   unit(random), unit(random), unit(random));
          }
          for (int32_t cell = 0; cell < 4; ++cell) {
            const float pick = unit(random);
            const int32_t code = pick < 0.1f ? 0 : pick < 0.2f ? -codes[0] : codes[pick < 0.6f];
            scene.SetCell(0, 2 * x + (cell & 1), 2 * y + (cell >> 1), code);
          }
        }
      }
      ShadeInputs inputs = scene.Inputs();
      inputs.fourSamplesAtOnce = fourAtOnce;
      inputs.eightSamplesAtOnce = run == 3;
      NoiseState noise{99};
      ShadeWorker(inputs, WorkerBand{0, 1, 0}, noise);
      std::vector<uint16_t>& picture = pictures[run];
      for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
          for (int k = 0; k < 3; ++k) picture.push_back(scene.Out(x, y, k));
        }
      }
      picture.push_back(static_cast<uint16_t>(noise.state));  // the same noise drawn
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    if (!pictures[3].empty()) EXPECT_EQ(pictures[3], pictures[1]);
    // The neighbours do cast shadows here.
    if (c.shading == kShadingShadow) EXPECT_NE(pictures[1], pictures[2]);
  }
}
