#include "present/gamma_tables.h"

#include <algorithm>
#include <cmath>

int32_t PaneBrushGrey(const GammaTables& tables, int32_t level) {
  level = std::clamp(level, 0, 255);
  // The brush shows the background as the display conversion would: level x 16 on the colour
  // buffer scale, through the 8-bit gamma table.
  return tables.gammaLevel4[16 * level] / 4;
}

int32_t BuildGammaTables(RenderSettings& settings, GammaTables& tables, float gamma) {
  tables.gamma = gamma;

  // exp(ln(v) / g) rather than pow: the tables are defined by that form. The fmin() only keeps
  // a nonsensical gamma (zero or negative) from overflowing the conversion.
  tables.gammaLevel16[0] = 0;
  for (int i = 1; i < 16320; ++i) {
    const double level = std::exp(std::log(i / 16320.0) / tables.gamma) * 4080;
    tables.gammaLevel16[i] = static_cast<uint16_t>(std::fmin(level, 4080.0));
  }
  std::fill(tables.gammaLevel16 + 16320, tables.gammaLevel16 + kGammaLevel16Size, 4080);

  tables.gammaLevel4[0] = 0;
  for (int j = 1; j < 4080; ++j) {
    const double level = std::exp(std::log(j / 4080.0) / tables.gamma) * 1020;
    tables.gammaLevel4[j] = static_cast<uint16_t>(std::fmin(level, 1020.0));
  }
  std::fill(tables.gammaLevel4 + 4080, tables.gammaLevel4 + kGammaLevel4Size, 1020);

  for (int k = 0; k < kGammaLevel4Size; ++k) tables.gammaLevel8[k] = tables.gammaLevel4[k] / 4;

  // The + 0.25 recovers the integer level from its float intensity.
  return SetBackgroundLevel(settings,
                            static_cast<int32_t>(255 * settings.backgroundIntensity + 0.25));
}
