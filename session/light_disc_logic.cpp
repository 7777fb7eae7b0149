/*
 * Converts between a light's angles and points on the dialog's disc: clicks pass the box test in
 * pixels, then become dialog units with y up for aiming, while markers keep y down.
 */
#include "session/light_disc_logic.h"

#include <algorithm>
#include <cmath>

#include "render/view_state.h"

int32_t DialogUnitsToPixels(double units, float pixelsPerUnit) {
  return static_cast<int32_t>(units * pixelsPerUnit);
}

DiscPoint LightMarkerCentre(int32_t azimuth, int32_t polar) {
  // Foreshortened like a point on a sphere, in whole units: polar 45 gives 35.36, cut to 35.
  const double reach = std::trunc(kMarkerReach * std::sin(polar * kDegreesToRadians));
  const double az = azimuth * kDegreesToRadians;
  return {kDiscCentre + reach * std::sin(az), kDiscCentre - reach * std::cos(az)};
}

bool InAimBox(int32_t mx, int32_t my, float unitX, float unitY) {
  const auto inside = [](int32_t v, float unit) {
    // The margin is added after scaling, so it stays 5 pixels: at 1.5 pixels per unit the range is
    // 4 to 176.
    return v >= DialogUnitsToPixels(kDiscFirst, unit) - 5 &&
           v <= DialogUnitsToPixels(kDiscLast, unit) + 5;
  };
  return inside(mx, unitX) && inside(my, unitY);
}

LightAngles AimLight(int32_t mx, int32_t my, float unitX, float unitY) {
  // Dialog units around the disc centre, y up.
  const double x = mx / static_cast<double>(unitX) - kDiscCentre;
  const double y = kDiscCentre - my / static_cast<double>(unitY);
  const double d = std::sqrt(x * x + y * y);

  LightAngles angles;
  angles.polar =
      d <= kAimRadius
          ? static_cast<int32_t>(std::asin(std::min(d / kAimRadius, 1.0)) / kDegreesToRadians)
          : kAimOutsidePolar;

  // Compass direction of (x, y), clockwise from up.
  if (d < 0.1) {
    angles.azimuth = 0;
  } else if (x == 0) {
    angles.azimuth = y > 0 ? 0 : 180;
  } else if (y == 0) {
    angles.azimuth = x > 0 ? 90 : 270;
  } else {
    // atan covers only half a turn, so points below the centre need 180 more: (10, -20) gives -26,
    // then 154. Upper-left points stay negative: (-10, 20) gives -26.
    angles.azimuth = static_cast<int32_t>(std::atan(x / y) / kDegreesToRadians);
    if (y < 0) angles.azimuth += 180;
  }
  return angles;
}

void SetLightCount(RenderSettings& settings, int32_t count) {
  // At least 1 keeps the index non-negative and the division defined.
  count = std::clamp(count, 1, kMaxLights);
  settings.lastLightIndex = count - 1;
  settings.lightScale = 1.0f / static_cast<float>(count);
}
