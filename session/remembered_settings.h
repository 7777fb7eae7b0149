#pragma once
// What the program carries from one run to the next: the window's place, the view, the shading
// and colour settings, the lights, fog, background, gamma and the last Calc choices. Never the
// packing: every start begins without one. Enums are kept as their numbers so that the record
// reads and writes as plain named values (session/settings_values.h).

#include <cstdint>

#include "packing/calculation.h"
#include "packing/colour_schemes.h"
#include "present/gamma_tables.h"
#include "render/render_settings.h"
#include "render/view_state.h"

struct RememberedSettings {
  // The outer rectangle of the window when neither maximized nor fullscreen.
  int32_t windowLeft = 0, windowTop = 0, windowWidth = 0, windowHeight = 0;
  int32_t windowMaximized = 0;

  float viewElevation = 90, viewRoll = 0, viewAzimuth = 0;
  float zoom = 2.5f;
  int32_t panX = 0, panY = 0;
  int32_t stereoMode = kStereoOff;

  int32_t shadingMode = kShadingPhong;
  int32_t colourScheme = kSchemeGroup;
  int32_t hue = 0;

  int32_t lightCount = 1;
  int32_t lightAzimuth[kMaxLights] = {};
  int32_t lightPolar[kMaxLights] = {};

  float ambient = 0.04f, diffuse = 0.7f, specular = 0.2f;
  int32_t shininess = 50;

  int32_t fogMode = kFogExp2;
  float fogDensity = 0.025f, fogStart = 85.0f, fogCutoff = 10.0f;
  int32_t backgroundLevel = 15;
  float gamma = 1.7f;

  int32_t accelMouse = 1;  // drag frames at half resolution: 1 on, 0 off

  CalculationSettings calculation;
};

// The records a running program keeps these settings in.
struct SessionRecords {
  ViewState& view;
  RenderSettings& settings;
  GammaTables& gamma;
  ColourTable& colours;
  CalculationSettings& calculation;
};

// Everything but the window and accelMouse, which the shell owns and fills in itself.
RememberedSettings CaptureSettings(const SessionRecords& records);

// Writes the settings into the records and rebuilds what depends on them: view rotation,
// gamma and specular tables, light vectors (on the next frame), background level. The window,
// accelMouse and the pane's brush are the shell's to apply.
void RestoreSettings(const RememberedSettings& remembered, const SessionRecords& records);
