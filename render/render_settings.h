#pragma once
// The shading settings the user edits, and the lookup tables derived from them.
// Intensity scales: a shading sample 0 .. 1 per channel; an output pixel 0 .. 1020; a colour
// buffer channel 0 .. 4080; a gamma-table index 0 .. 16320 (full white).

#include <cstdint>

enum ShadingMode : int32_t { kShadingPhong = 0, kShadingShadow = 1, kShadingToon = 2 };
enum FogMode : int32_t { kFogOff = 0, kFogExp2 = 1, kFogLinear = 2, kFogS = 3 };

inline constexpr int kMaxLights = 8;

struct RenderSettings {
  int32_t shadingMode = kShadingPhong;
  int32_t shadowsOn = 0;    // 8 with "Phong+Shadow"
  int32_t toonActive = 0;   // 8 with "Toon"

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
};

struct GammaTables {
  double gamma = 1.7;
  uint16_t gammaLevel16[20000] = {};  // 0 .. 16320 working level -> display level 0 .. 4080
  uint16_t gammaLevel4[5000] = {};    // 0 .. 4080 -> 0 .. 1020
  uint16_t gammaLevel8[5000] = {};    // gammaLevel4 / 4
  float specularTable[1540] = {};     // specular x (i / 1024)^shininess
  float specularPeak = 0;             // shininess x specular
};
