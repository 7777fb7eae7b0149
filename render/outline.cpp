#include "render/outline.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/out_of_memory.h"

namespace {

// Codes on a border are the pixel's code shifted up by one, |code| + 1, which keeps the
// background (0) apart from a border pixel of the background (1); pixels off any border become
// -|code|. All comparisons use |code| + 1, so the order of the scan never matters.
//
// The passes over the plane are fused row by row: a row's borders are found from the original
// codes of its own row and its two neighbours (kept as |code| + 1 in three scratch rows,
// with the edge pixels repeated on both ends), and the background pixels of a row are widened
// as soon as the row below has its borders, which is all the widening looks at.
constexpr int32_t kBlock = 16;

// Writes one row: |code| + 1 where a neighbour's code differs from the pixel's own, -|code|
// elsewhere. The rows u, m, d hold |code| + 1 of the rows above, here and below, readable one
// pixel beyond each end. Blocks of a fixed length let the compiler use vector instructions
// without a cost model.
template <typename Entry, bool kEdgeNeighboursOnly>
void MarkBorders(Entry* __restrict out, const int32_t* __restrict u, const int32_t* __restrict m,
                 const int32_t* __restrict d, int32_t width) {
  auto block = [&](int32_t c0, int32_t count) {
    for (int32_t c = c0; c < c0 + count; ++c) {
      const int32_t a = m[c];
      int32_t border = (m[c - 1] != a) | (m[c + 1] != a) | (u[c] != a) | (d[c] != a);
      if constexpr (!kEdgeNeighboursOnly) {
        border |= (u[c - 1] != a) | (u[c + 1] != a) | (d[c - 1] != a) | (d[c + 1] != a);
      }
      out[c] = static_cast<Entry>(border ? a : 1 - a);
    }
  };
  int32_t c = 0;
  for (; c + kBlock <= width; c += kBlock) block(c, kBlock);
  block(c, width - c);
}

template <typename Entry>
void MarkPlane(Entry* const plane, const int32_t width, const int32_t height,
               const bool edgeNeighboursOnly) {
  auto row = [&](int32_t r) { return plane + int64_t{std::clamp(r, 0, height - 1)} * width; };

  // Scratch rows of |code| + 1 with one repeated pixel at each end.
  std::vector<int32_t> scratch(3 * (static_cast<size_t>(width) + 2));
  int32_t* rows[3] = {scratch.data(), scratch.data() + width + 2, scratch.data() + 2 * (width + 2)};
  auto load = [&](int32_t* __restrict target, int32_t r) {
    const Entry* __restrict source = row(r);
    int32_t c = 0;
    for (; c + kBlock <= width; c += kBlock) {
      for (int32_t k = 0; k < kBlock; ++k) {
        target[c + k + 1] = std::abs(int32_t{source[c + k]}) + 1;
      }
    }
    for (; c < width; ++c) target[c + 1] = std::abs(int32_t{source[c]}) + 1;
    target[0] = target[1];
    target[width + 1] = target[width];
  };

  // Widens the border onto background pixels of row r: a background border pixel (1) takes
  // the code of its first neighbour that is a sphere border, codes given earlier included.
  static constexpr int kNeighbours[8][2] = {{-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                            {1, 1},  {-1, 1}, {1, -1}, {-1, -1}};
  auto widen = [&](int32_t r) {
    Entry* const here = row(r);
    auto widenPixel = [&](int32_t c) {
      for (const auto& offset : kNeighbours) {
        const Entry neighbour = row(r + offset[1])[std::clamp(c + offset[0], 0, width - 1)];
        if (neighbour > 1) {
          here[c] = neighbour;
          return;
        }
      }
    };
    // Background border pixels are few: whole blocks without one are passed over at once.
    int32_t c = 0;
    for (; c + kBlock <= width; c += kBlock) {
      int32_t any = 0;
      for (int32_t k = 0; k < kBlock; ++k) any |= here[c + k] == 1;
      if (any == 0) continue;
      for (int32_t k = 0; k < kBlock; ++k) {
        if (here[c + k] == 1) widenPixel(c + k);
      }
    }
    for (; c < width; ++c) {
      if (here[c] == 1) widenPixel(c);
    }
  };

  int32_t* up = rows[0];
  int32_t* middle = rows[1];
  int32_t* down = rows[2];
  load(middle, 0);
  std::copy(middle, middle + width + 2, up);
  for (int32_t r = 0; r < height; ++r) {
    if (r + 1 < height) {
      load(down, r + 1);
    } else {
      std::copy(middle, middle + width + 2, down);
    }

    if (edgeNeighboursOnly) {
      MarkBorders<Entry, true>(row(r), up + 1, middle + 1, down + 1, width);
    } else {
      MarkBorders<Entry, false>(row(r), up + 1, middle + 1, down + 1, width);
    }
    if (r > 0) widen(r - 1);

    int32_t* const spare = up;
    up = middle;
    middle = down;
    down = spare;
  }
  widen(height - 1);
}

}  // namespace

int32_t ReadIndexClamped(const FrameBuffers& frame, int32_t x, int32_t y, int32_t plane) {
  x = std::clamp(x, 0, frame.allocWidth - 1);
  y = std::clamp(y, 0, frame.allocHeight - 1);
  return ReadIndexEntry(frame, plane, int64_t{y} * frame.allocWidth + x);
}

void MarkOutlines(FrameBuffers& frame, const RenderSettings& settings, int32_t pass) {
  if (!ToonActive(settings)) return;
  if (frame.allocWidth <= 0 || frame.allocHeight <= 0) return;
  uint8_t* const plane = IndexPlane(frame, pass);
  const bool edgeOnly = frame.previewMode != 0;
  try {
    switch (frame.indexWidth) {
      case kIndex8:
        MarkPlane(reinterpret_cast<int8_t*>(plane), frame.allocWidth, frame.allocHeight,
                  edgeOnly);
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
  } catch (const std::bad_alloc&) {
    FatalOutOfMemory();  // the scratch rows
  }
}
