#pragma once
// The shading settings the user edits, and the lookup tables the shader derives from them
// (light vectors, specular table). Intensity scales: a shading sample 0 .. 1 per channel; an
// output pixel 0 .. 1020; a colour buffer channel 0 .. 4080; a gamma-table index 0 .. 16320
// (full white).

#include <cstdint>

// The Color menu's shading choice: "Phong", "Phong+Shadow" or "Toon".
enum ShadingMode : int32_t { kShadingPhong, kShadingShadow, kShadingToon };
inline constexpr int kShadingModeCount = 3;
enum FogMode : int32_t { kFogOff = 0, kFogExp2 = 1, kFogLinear = 2, kFogS = 3 };

inline constexpr int kMaxLights = 8;
inline constexpr int kSpecularTableSize = 1540;
inline constexpr int kLightOffPolar = 88;  // a light tilted further from the view axis is off

struct RenderSettings {
  ShadingMode shadingMode = kShadingPhong;

  int32_t lastLightIndex = 0;  // lights 0 .. lastLightIndex are in use
  float lightScale = 1.0f;     // 1 / (lastLightIndex + 1)
  int32_t lightAzimuth[kMaxLights] = {40, 330, 0, 90, 270, 210, 15, 35};
  int32_t lightPolar[kMaxLights] = {30, 40, 70, 60, 45, 70, 15, 60};  // > 88: switched off
  float lightDir[kMaxLights][3] = {};   // x right, y up, z toward the viewer
  float lightHalf[kMaxLights][3] = {};  // 1024 x normalize(x/2, y/2, z)
  int32_t lightsReady = 0;

  float ambient = 0.04f;
  float diffuse = 0.7f;
  float specular = 0.2f;
  int32_t shininess = 50;
  int32_t hue = 0;  // degrees; read by the colour schemes

  int32_t fogMode = kFogExp2;
  float fogDensity = 0.025f;
  float fogStart = 85.0f;
  float fogCutoff = 10.0f;

  int32_t backgroundLevel = 15;
  float backgroundIntensity = 15.0f / 255.0f;
  uint16_t backgroundLevel1020 = 60;

  // specular x (i / 1024)^shininess. The shader indexes it with 1024 x (normal . half vector)
  // and reads only 0 .. 1024; the entries above exist for rounding slack.
  float specularTable[kSpecularTableSize] = {};
  float specularPeak = 0;  // shininess x specular: the highlight where the index leaves 0 .. 1023
};

// Shadow rays are cast only in "Phong+Shadow"; outlines and bands only in "Toon".
inline bool ShadowsOn(const RenderSettings& settings) {
  return settings.shadingMode == kShadingShadow;
}
inline bool ToonActive(const RenderSettings& settings) {
  return settings.shadingMode == kShadingToon;
}

// Rebuilds specularTable and specularPeak.
void BuildSpecularTable(RenderSettings& settings, float specular, int32_t shininess);

// Direction and half vector of one light from its angles in degrees; both all zero when the
// light is switched off (polar above 88).
void LightVectors(int32_t azimuth, int32_t polar, float dir[3], float half[3]);

// Recomputes lightDir and lightHalf of lights 0 .. lastLightIndex and sets lightsReady.
void ComputeLightVectors(RenderSettings& settings);

// Stores backgroundIntensity and backgroundLevel1020 for `level` clamped into 0 .. 255 and
// returns the clamped level. backgroundLevel itself is the caller's to store. The view pane's
// background brush follows the level: its grey is PaneBrushGrey(tables, returned level).
int32_t SetBackgroundLevel(RenderSettings& settings, int32_t level);
