#pragma once
// How the packing is looked at: view angles and the rotation built from them, zoom, eye
// placement along the view axis, pan and stereo mode. Angles are in degrees.

#include <cstdint>

// The View menu's stereo choice, in its order.
enum StereoMode : int32_t { kStereoOff, kStereoRedGreen, kStereoParallel, kStereoCross };
inline constexpr int kStereoModeCount = 4;

// Parallel and cross-eyed pairs put the two eye images side by side in the pane.
inline bool EyesSideBySide(StereoMode mode) {
  return mode == kStereoParallel || mode == kStereoCross;
}
// The first pass draws the eye turned by -0.45 degrees of azimuth (else +0.45).
inline bool FirstEyeTurnedLeft(StereoMode mode) {
  return mode == kStereoCross || mode == kStereoRedGreen;
}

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
  StereoMode stereoMode = kStereoOff;
};

// Images side by side in the pane: 2 for parallel and cross-eyed pairs, else 1.
inline int32_t ViewsAcross(const ViewState& view) { return EyesSideBySide(view.stereoMode) ? 2 : 1; }

// Distance of the near plane from the origin; larger spheres are cut open.
inline float CutDistance(const ViewState& view) { return -view.eyeDepth - view.nearOffset; }

// The single-precision degree-to-radian factor every angle conversion uses.
inline constexpr float kDegreesToRadians = 0.017453292f;
