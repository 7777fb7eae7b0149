/*
 * Copies the settings of a running program into one flat RememberedSettings and back again.
 * CaptureSettings only reads the live records. RestoreSettings writes the same fields and, on the
 * way, rebuilds the tables that are derived from them, so its steps have an order to keep.
 * SessionRecords holds references, so even through a const SessionRecords the program's own
 * records are changed.
 */
#include "session/remembered_settings.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "render/view_transform.h"
#include "session/light_disc_logic.h"

RememberedSettings CaptureSettings(const SessionRecords& records) {
  const ViewState& view = records.view;
  const RenderSettings& settings = records.settings;
  RememberedSettings r;
  r.viewElevation = view.viewElevation;
  r.viewRoll = view.viewRoll;
  r.viewAzimuth = view.viewAzimuth;
  r.zoom = view.zoom;
  r.panX = view.panX;
  r.panY = view.panY;
  r.stereoMode = view.stereoMode;

  r.shadingMode = settings.shadingMode;
  r.colourScheme = records.colours.colourScheme;
  r.hue = settings.hue;

  // The record holds a count, the live settings the index of the last light in use: index 2 is
  // stored as 3.
  r.lightCount = settings.lastLightIndex + 1;
  // The whole arrays are copied, not just the first lightCount entries, so lights that are off
  // keep their angles too.
  std::copy(std::begin(settings.lightAzimuth), std::end(settings.lightAzimuth), r.lightAzimuth);
  std::copy(std::begin(settings.lightPolar), std::end(settings.lightPolar), r.lightPolar);

  r.ambient = settings.ambient;
  r.diffuse = settings.diffuse;
  r.specular = settings.specular;
  r.shininess = settings.shininess;

  r.fogMode = settings.fogMode;
  r.fogDensity = settings.fogDensity;
  r.fogStart = settings.fogStart;
  r.fogCutoff = settings.fogCutoff;
  // The level the tables were last built for: start-up applies a 16-colour screen's level
  // without storing it in backgroundLevel.
  r.backgroundLevel = static_cast<int32_t>(std::lround(settings.backgroundIntensity * 255.0f));
  r.gamma = static_cast<float>(records.gamma.gamma);

  r.calculation = records.calculation;
  return r;
}

void RestoreSettings(const RememberedSettings& r, const SessionRecords& records) {
  ViewState& view = records.view;
  RenderSettings& settings = records.settings;

  view.viewElevation = r.viewElevation;
  view.viewRoll = r.viewRoll;
  view.viewAzimuth = r.viewAzimuth;
  // Has to follow the three angles, which it can only take from the view.
  BuildViewRotation(view);
  view.zoom = r.zoom;
  view.panX = r.panX;
  view.panY = r.panY;
  // The enum casts take the numbers as they come; SettingsFromValues has range-checked those it
  // read.
  view.stereoMode = static_cast<StereoMode>(r.stereoMode);

  settings.shadingMode = static_cast<ShadingMode>(r.shadingMode);
  records.colours.colourScheme = static_cast<ColourScheme>(r.colourScheme);
  settings.hue = r.hue;

  SetLightCount(settings, r.lightCount);
  std::copy(std::begin(r.lightAzimuth), std::end(r.lightAzimuth), settings.lightAzimuth);
  std::copy(std::begin(r.lightPolar), std::end(r.lightPolar), settings.lightPolar);
  // The angles have just changed, so the light vectors must be derived anew.
  settings.lightsReady = 0;

  settings.ambient = r.ambient;
  settings.diffuse = r.diffuse;
  settings.specular = r.specular;
  settings.shininess = r.shininess;
  BuildSpecularTable(settings, r.specular, r.shininess);

  settings.fogMode = r.fogMode;
  settings.fogDensity = r.fogDensity;
  settings.fogStart = r.fogStart;
  settings.fogCutoff = r.fogCutoff;
  // Gamma first: rebuilding its tables re-applies whatever background level is current.
  BuildGammaTables(settings, records.gamma, r.gamma);
  settings.backgroundLevel = SetBackgroundLevel(settings, r.backgroundLevel);

  records.calculation = r.calculation;
}
