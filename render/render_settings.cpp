#include "render/render_settings.h"

#include <algorithm>
#include <cmath>

#include "render/view_state.h"

void BuildSpecularTable(RenderSettings& settings, float specular, int32_t shininess) {
  // exp(n ln x) rather than pow: the table is defined by that form, down to the last bit.
  settings.specularTable[0] = 0;
  for (int i = 1; i < kSpecularTableSize; ++i) {
    settings.specularTable[i] =
        static_cast<float>(specular * std::exp(shininess * std::log(i / 1024.0)));
  }
  settings.specularPeak =
      static_cast<float>(specular * std::exp(std::log(static_cast<double>(shininess))));
}

void LightVectors(int32_t azimuth, int32_t polar, float dir[3], float half[3]) {
  if (polar > kLightOffPolar) {
    for (int k = 0; k < 3; ++k) dir[k] = half[k] = 0;
    return;
  }
  const float az = static_cast<float>(azimuth) * kDegreesToRadians;
  const float pol = static_cast<float>(polar) * kDegreesToRadians;
  const float s = static_cast<float>(std::sin(double{pol}));
  dir[0] = static_cast<float>(std::sin(double{az}) * s);
  dir[1] = static_cast<float>(std::cos(double{az}) * s);
  dir[2] = static_cast<float>(std::cos(double{pol}));

  // The half vector between the light and a viewer straight ahead, scaled so that its dot
  // product with a unit normal indexes the specular table directly.
  const float h[3] = {0.5f * dir[0], 0.5f * dir[1], dir[2]};
  const float n = static_cast<float>(
      std::sqrt(double{h[0]} * h[0] + double{h[1]} * h[1] + double{h[2]} * h[2]));
  for (int k = 0; k < 3; ++k) half[k] = h[k] / n * 1024.0f;
}

void ComputeLightVectors(RenderSettings& settings) {
  const int32_t last = std::min(settings.lastLightIndex, kMaxLights - 1);
  for (int32_t i = 0; i <= last; ++i) {
    LightVectors(settings.lightAzimuth[i], settings.lightPolar[i], settings.lightDir[i],
                 settings.lightHalf[i]);
  }
  settings.lightsReady = 1;
}

int32_t SetBackgroundLevel(RenderSettings& settings, int32_t level) {
  level = std::clamp(level, 0, 255);
  settings.backgroundIntensity = static_cast<float>(level / 255.0);
  settings.backgroundLevel1020 = static_cast<uint16_t>(level / 255.0 * 1020);
  return level;
}
