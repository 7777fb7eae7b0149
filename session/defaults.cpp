/*
 * Overwrites the light angles or the view fields of a record the caller owns and leaves its other
 * fields alone.
 */
#include "session/defaults.h"

#include <algorithm>
#include <iterator>

#include "render/view_transform.h"

void SetDefaultLightAngles(RenderSettings& settings) {
  const RenderSettings defaults;
  std::copy(std::begin(defaults.lightAzimuth), std::end(defaults.lightAzimuth),
            settings.lightAzimuth);
  std::copy(std::begin(defaults.lightPolar), std::end(defaults.lightPolar), settings.lightPolar);
}

void ResetCalcView(ViewState& view) {
  view.viewElevation = 30;
  view.viewRoll = 0;
  view.viewAzimuth = 300;
  BuildViewRotation(view);
  view.zoom = 3;
  view.eyeDepth = -10;
  view.nearOffset = 1;
  view.viewDepthOffset = 10;
  view.panX = 0;
  view.panY = 0;
}

// The roll is kept, and the rebuild uses whatever it holds.
void SetRunAngles(ViewState& view) {
  view.viewElevation = 30;
  view.viewAzimuth = 312;
  BuildViewRotation(view);
}

// The order matters: the second call replaces azimuth 300 with 312 and keeps the zoom and eye
// placement of the first.
void SetViewAfterCalc(ViewState& view) {
  ResetCalcView(view);
  SetRunAngles(view);
}
