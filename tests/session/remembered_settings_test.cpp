/*
 * Fills one set of session records by hand, captures it as RememberedSettings and restores that
 * into a second, fresh set. The checks cover fields that are copied as they stand and values that
 * have to be computed again, such as rotation sines and the specular and gamma tables. Source and
 * target are separate objects, so a value reaches the target only through the remembered settings.
 */
#include "session/remembered_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Records {
  ViewState view;
  RenderSettings settings;
  GammaTables gamma;
  ColourTable colours;
  CalculationSettings calculation;
  // The result refers to this object's own members, which is how RestoreSettings can change `to`
  // through a temporary. It must not outlive the object.
  SessionRecords Refs() { return {view, settings, gamma, colours, calculation}; }
};

TEST(RememberedSettings, RestoreRebuildsWhatDependsOnTheSettings) {
  Records from;
  from.view.viewElevation = 30;
  from.view.viewAzimuth = 312;
  from.view.zoom = 7;
  from.view.panX = 40;
  from.view.stereoMode = kStereoParallel;
  from.settings.shadingMode = kShadingShadow;
  from.colours.colourScheme = kSchemeZ;
  from.settings.lastLightIndex = 2;
  from.settings.lightAzimuth[2] = 123;
  from.settings.specular = 0.5f;
  from.settings.shininess = 20;
  from.settings.fogMode = kFogLinear;
  BuildGammaTables(from.settings, from.gamma, 2.2f);
  SetBackgroundLevel(from.settings, 128);  // applied, not stored: as start-up does it
  from.calculation = {0, 5, 9};

  const RememberedSettings remembered = CaptureSettings(from.Refs());
  EXPECT_EQ(remembered.backgroundLevel, 128);
  // lastLightIndex counts from 0, so index 2 means three lights.
  EXPECT_EQ(remembered.lightCount, 3);

  Records to;
  // Set beforehand, so that the 0 expected below can only come from RestoreSettings.
  to.settings.lightsReady = 1;
  RestoreSettings(remembered, to.Refs());
  EXPECT_EQ(to.view.zoom, 7);
  EXPECT_EQ(to.view.panX, 40);
  EXPECT_EQ(to.view.stereoMode, kStereoParallel);
  EXPECT_NEAR(to.view.viewRotation.sinAzimuth, std::sin(312 * kDegreesToRadians), 1e-6);
  EXPECT_NEAR(to.view.viewRotation.sinElevation, std::sin(30 * kDegreesToRadians), 1e-6);
  EXPECT_EQ(to.settings.shadingMode, kShadingShadow);
  EXPECT_EQ(to.colours.colourScheme, kSchemeZ);
  EXPECT_EQ(to.settings.lastLightIndex, 2);
  EXPECT_FLOAT_EQ(to.settings.lightScale, 1.0f / 3);
  EXPECT_EQ(to.settings.lightAzimuth[2], 123);
  EXPECT_EQ(to.settings.lightsReady, 0);  // the next frame aims the lights anew
  EXPECT_EQ(to.settings.specular, 0.5f);
  EXPECT_EQ(to.settings.shininess, 20);
  EXPECT_FLOAT_EQ(to.settings.specularPeak, 10.0f);
  // Written out, entry 1000 is 0.5 x (1000 / 1024)^20, about 0.311.
  EXPECT_FLOAT_EQ(to.settings.specularTable[1000], 0.5f * std::exp(20 * std::log(1000 / 1024.0)));
  EXPECT_EQ(to.settings.fogMode, kFogLinear);
  EXPECT_FLOAT_EQ(static_cast<float>(to.gamma.gamma), 2.2f);
  EXPECT_EQ(to.gamma.gammaLevel4[2000], from.gamma.gammaLevel4[2000]);
  EXPECT_EQ(to.settings.backgroundLevel, 128);
  EXPECT_EQ(to.settings.backgroundLevel1020, from.settings.backgroundLevel1020);
  EXPECT_EQ(to.calculation.iterationCount, 5);
  EXPECT_EQ(to.calculation.curvatureExponent, 9);
}

}  // namespace
