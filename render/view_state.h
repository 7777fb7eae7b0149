#pragma once
// How the packing is looked at: view angles and the rotation built from them, zoom, eye
// placement along the view axis, pan and stereo mode. Angles are in degrees.

#include <cstdint>

enum StereoMode : int32_t {
  kStereoOff = 0,
  kStereoParallel = 3,   // bit 1: the eye images lie side by side
  kStereoCross = 7,      // bit 2: the first pass is the eye turned by -0.45 degrees
  kStereoRedGreen = 13,
};

// Sine and cosine of the three view angles, valid after BuildViewRotation.
struct ViewRotation {
  float sinElevation = 0, cosElevation = 1;
  float sinRoll = 0, cosRoll = 1;
  float sinAzimuth = 0, cosAzimuth = 1;
};

struct ViewState {
  float viewElevation = 90;
  float viewRoll = 0;
  float viewAzimuth = 0;
  ViewRotation viewRotation;
  float zoom = 2.5f;
  float eyeDepth = -80;          // negative: the eye is in front of the origin
  float nearOffset = 30;         // near plane distance in front of the eye
  float viewDepthOffset = 60;    // added to depths by the fog and the fog cull
  int32_t panX = 0, panY = 0;    // raster pixels
  float projScale = 0;           // set per frame by the frame driver
  int32_t stereoMode = kStereoOff;
  int32_t viewsAcross = 1;       // 2 for parallel and cross stereo
};

// Distance of the near plane from the origin; larger spheres are cut open.
inline float CutDistance(const ViewState& view) { return -view.eyeDepth - view.nearOffset; }

// The single-precision degree-to-radian factor every angle conversion uses.
inline constexpr float kDegreesToRadians = 0.017453292f;
