#pragma once
// Geometry of the light disc of "Light Setup": the lights seen from the viewer on a disc of
// radius 54 dialog units around (60, 60), azimuth 0 up and 90 right, polar 0 at the centre and
// 90 at the rim. Dialog units become pixels by multiplying with the pixels per unit and
// truncating.

#include <cstdint>

#include "render/render_settings.h"

inline constexpr int32_t kDiscCentre = 60;
inline constexpr int32_t kDiscFirst = 6, kDiscLast = 114;  // the disc's bounding box
inline constexpr int32_t kMarkerReach = 50;                // marker distance of a rim light
inline constexpr int32_t kMarkerHalf = 3;                  // half the marker's size
inline constexpr double kAimRadius = 51;                   // a click this far aims at polar 90
inline constexpr int32_t kAimOutsidePolar = 80;            // polar of a click beyond it

// Pixel of a dialog-unit coordinate.
int32_t DialogUnitsToPixels(double units, float pixelsPerUnit);

struct DiscPoint {
  double x = 0, y = 0;  // dialog units, y down
};

// Centre of the marker of a light with these angles (degrees).
DiscPoint LightMarkerCentre(int32_t azimuth, int32_t polar);

// Whether a click at pixel (mx, my) may start aiming: inside the disc's box widened by 5 pixels.
bool InAimBox(int32_t mx, int32_t my, float unitX, float unitY);

struct LightAngles {
  int32_t azimuth = 0, polar = 0;
};

// The angles that point a light at pixel (mx, my) of the dialog's client area.
LightAngles AimLight(int32_t mx, int32_t my, float unitX, float unitY);

// Sets the number of active lights (clamped into 1 .. 8) and lightScale = 1 / count.
void SetLightCount(RenderSettings& settings, int32_t count);
