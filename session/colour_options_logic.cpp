#include "session/colour_options_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct BarRange {
  int32_t lo, hi;
};
constexpr BarRange kRanges[kColourBarCount] = {{90, 250}, {1, 99}, {1, 99},
                                               {1, 99},   {4, 99}, {0, 360}};

// 100 x value, truncated (kTruncate) or rounded, in double so that the stored single-precision
// 0.04, 0.7 and 0.2 truncate to 3, 69 and 20; clamped before the conversion so that no setting
// can overflow it.
enum class Rounding { kTruncate, kNearest };
int32_t Percent(double value, int32_t bar, Rounding rounding) {
  const double scaled =
      rounding == Rounding::kTruncate ? std::trunc(100.0 * value) : std::round(100.0 * value);
  if (!(scaled >= kRanges[bar].lo)) return kRanges[bar].lo;  // also NaN
  if (scaled > kRanges[bar].hi) return kRanges[bar].hi;
  return static_cast<int32_t>(scaled);
}

constexpr int32_t kPatchSize = 64, kPatchWidth = 128;
constexpr int32_t kDitherFirstColumn = 33, kDitherLastColumn = 96;
constexpr int32_t kDitherFirstRow = 17, kDitherLastRow = 48;
constexpr uint16_t kWhite = 4080;

}  // namespace

ScrollRule ColourBarRule(int32_t bar) {
  const BarRange range = kRanges[std::clamp(bar, 0, kColourBarCount - 1)];
  return ScrollRule{range.lo, range.hi, kColourPageStep, true};
}

ColourPositions ColourPositionsFrom(const RenderSettings& settings, const GammaTables& tables) {
  ColourPositions positions;
  // The gamma the tables were built for is the float of position x 0.01, which for about half
  // the positions lies just below it (1.05f is 1.04999995): truncating would reopen the bar one
  // step lower and the next move of any bar would rebuild the tables for that lower gamma.
  positions.value[kColourGamma] = Percent(tables.gamma, kColourGamma, Rounding::kNearest);
  positions.value[kColourAmbient] = Percent(settings.ambient, kColourAmbient, Rounding::kTruncate);
  positions.value[kColourDiffuse] = Percent(settings.diffuse, kColourDiffuse, Rounding::kTruncate);
  positions.value[kColourSpecular] =
      Percent(settings.specular, kColourSpecular, Rounding::kTruncate);
  positions.value[kColourShininess] =
      std::clamp(settings.shininess, kRanges[kColourShininess].lo, kRanges[kColourShininess].hi);
  positions.value[kColourHue] =
      std::clamp(settings.hue, kRanges[kColourHue].lo, kRanges[kColourHue].hi);
  return positions;
}

void ApplyColourPositions(const ColourPositions& positions, RenderSettings& settings) {
  settings.shininess = positions.value[kColourShininess];
  settings.hue = positions.value[kColourHue];
  settings.ambient = static_cast<float>(positions.value[kColourAmbient]) / 100.0f;
  settings.diffuse = static_cast<float>(positions.value[kColourDiffuse]) / 100.0f;
  settings.specular = static_cast<float>(positions.value[kColourSpecular]) / 100.0f;
}

float GammaForPosition(int32_t position) {
  return static_cast<float>(position * 0.01);
}

std::string GammaStatusText(int32_t position) {
  char text[40];
  std::snprintf(text, sizeof text, "gamma = %d.%02d", position / 100, position % 100);
  return text;
}

bool GammaDitherWhite(int32_t level, int32_t row, int32_t column) {
  const bool rowOdd = (row & 1) != 0, columnOdd = (column & 1) != 0;
  switch (level) {
    case 1:
      return rowOdd && columnOdd;
    case 2:
      return rowOdd != columnOdd;
    case 3:
      return rowOdd || columnOdd;
    default:
      return false;
  }
}

void DrawGammaPatch(FrameBuffers& frame, int32_t firstRow, int32_t level) {
  if (frame.colourBuffer == nullptr || level < 1 || level > 3 || frame.colourRowPitch <= 0) return;
  const uint16_t grey = static_cast<uint16_t>(level * 1020);
  // Clip to the image and to the rows and columns the buffer really holds, so that a chart
  // drawn before the first frame or after a shrink cannot write past the allocation.
  const int64_t bufferRows = frame.colourBufferValues / frame.colourRowPitch;
  const int32_t columns = std::min({kPatchWidth, frame.renderWidth, frame.colourStride});
  for (int32_t r = std::max(firstRow, 0); r < firstRow + kPatchSize && r < frame.renderHeight;
       ++r) {
    if (r + 2 >= bufferRows) break;
    uint16_t* row = frame.colourBuffer + static_cast<int64_t>(r + 2) * frame.colourRowPitch;
    const int32_t patchRow = r - firstRow;
    const bool ditherRow = patchRow >= kDitherFirstRow && patchRow <= kDitherLastRow;
    for (int32_t c = 0; c < columns; ++c) {
      uint16_t value = grey;
      if (ditherRow && c >= kDitherFirstColumn && c <= kDitherLastColumn)
        value = GammaDitherWhite(level, r, c) ? kWhite : 0;
      row[3 * c] = row[3 * c + 1] = row[3 * c + 2] = value;
    }
  }
}
