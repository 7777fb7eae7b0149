#include "render/outline.h"

#include <algorithm>
#include <cstdlib>

namespace {

template <typename Entry>
void MarkPlane(Entry* const plane, const int32_t width, const int32_t height,
               const bool edgeNeighboursOnly) {
  const int64_t count = int64_t{width} * height;
  auto row = [&](int32_t r) { return plane + int64_t{std::clamp(r, 0, height - 1)} * width; };

  // Flag every entry as not-on-a-border: negative, with |entry| = |code| + 1, so that the
  // background (0) becomes distinguishable from a border code.
  for (int64_t i = 0; i < count; ++i) {
    plane[i] = static_cast<Entry>(-std::abs(int32_t{plane[i]}) - 1);
  }

  // Find borders by absolute value, so pixels already rewritten in this scan compare as
  // before. The 3 x 3 window slides along the row: each pixel reads only its right column.
  struct Column {
    int32_t up, mid, down;
  };
  for (int32_t r = 0; r < height; ++r) {
    const Entry* const above = row(r - 1);
    Entry* const here = row(r);
    const Entry* const below = row(r + 1);
    auto column = [&](int32_t c) {
      c = std::min(c, width - 1);
      return Column{std::abs(int32_t{above[c]}), std::abs(int32_t{here[c]}),
                    std::abs(int32_t{below[c]})};
    };
    Column left = column(0);
    Column middle = left;
    for (int32_t c = 0; c < width; ++c) {
      const Column right = column(c + 1);
      const int32_t centre = middle.mid;
      bool border = middle.up != centre || middle.down != centre || left.mid != centre ||
                    right.mid != centre;
      if (!edgeNeighboursOnly) {
        border = border || left.up != centre || left.down != centre || right.up != centre ||
                 right.down != centre;
      }
      if (border) here[c] = static_cast<Entry>(centre);
      left = middle;
      middle = right;
    }
  }

  // Widen each sphere's outline onto the background beside it: a background border pixel takes
  // the code of its first neighbour that is a sphere border, codes given earlier included.
  auto at = [&](int32_t c, int32_t r) -> Entry& {
    return row(r)[std::clamp(c, 0, width - 1)];
  };
  static constexpr int kNeighbours[8][2] = {{-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                            {1, 1},  {-1, 1}, {1, -1}, {-1, -1}};
  for (int32_t r = 0; r < height; ++r) {
    Entry* const here = row(r);
    for (int32_t c = 0; c < width; ++c) {
      if (here[c] != 1) continue;
      for (const auto& offset : kNeighbours) {
        const Entry neighbour = at(c + offset[0], r + offset[1]);
        if (neighbour > 1) {
          here[c] = neighbour;
          break;
        }
      }
    }
  }

  // Unflag: pixels off any border return to -code (0 for the background).
  for (int64_t i = 0; i < count; ++i) {
    if (plane[i] < 0) plane[i] = static_cast<Entry>(plane[i] + 1);
  }
}

}  // namespace

int32_t ReadIndexClamped(const FrameBuffers& frame, int32_t x, int32_t y, int32_t plane) {
  x = std::clamp(x, 0, frame.allocWidth - 1);
  y = std::clamp(y, 0, frame.allocHeight - 1);
  return ReadIndexEntry(frame, plane, int64_t{y} * frame.allocWidth + x);
}

void MarkOutlines(FrameBuffers& frame, const RenderSettings& settings, int32_t pass) {
  if (settings.shadingMode != 2) return;  // only toon shading draws outlines
  if (frame.allocWidth <= 0 || frame.allocHeight <= 0) return;
  uint8_t* const plane = IndexPlane(frame, pass);
  const bool edgeOnly = frame.previewMode != 0;
  switch (frame.indexWidth) {
    case kIndex8:
      MarkPlane(reinterpret_cast<int8_t*>(plane), frame.allocWidth, frame.allocHeight, edgeOnly);
      break;
    case kIndex16:
      MarkPlane(reinterpret_cast<int16_t*>(plane), frame.allocWidth, frame.allocHeight,
                edgeOnly);
      break;
    default:
      MarkPlane(reinterpret_cast<int32_t*>(plane), frame.allocWidth, frame.allocHeight,
                edgeOnly);
      break;
  }
}
