/*
 * Checks MarkOutlines on small hand-made index planes and against a slower plain implementation of
 * the same rules. A test loads signed codes into plane 0 with Load, runs MarkOutlines, and
 * compares what Read returns with the expected codes. Before the call, 0 is background, k a sphere
 * and -k its cut face; afterwards k + 1 marks an outline and -k a sphere's interior. The preview
 * flag lives in the frame and must be set before MarkOutlines runs, since it decides whether
 * diagonal neighbours count.
 */
#include "render/outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/view_state.h"

namespace {

// A plane of the given codes (rows top to bottom in memory order) in each entry width.
struct Plane {
  int32_t width, height;
  // One code per pixel, so the size must be width * height; Load copies them one after another
  // without row padding.
  std::vector<int32_t> codes;
};

void Load(FrameBuffers& frame, const Plane& plane, int32_t indexWidth) {
  bool reuse = false;
  PrepareFrameBuffers(frame, ViewState{}, plane.width, plane.height, reuse);
  // The width is forced by hand because ClearPassBuffers, which picks it from the sphere count, is
  // not called here. That lets the same small codes run through each entry type.
  frame.indexWidth = indexWidth;
  uint8_t* base = IndexPlane(frame, 0);
  for (size_t i = 0; i < plane.codes.size(); ++i) {
    switch (indexWidth) {
      case kIndex8: reinterpret_cast<int8_t*>(base)[i] = static_cast<int8_t>(plane.codes[i]); break;
      case kIndex16: reinterpret_cast<int16_t*>(base)[i] = static_cast<int16_t>(plane.codes[i]); break;
      default: reinterpret_cast<int32_t*>(base)[i] = plane.codes[i]; break;
    }
  }
}

// Reads plane 0 in the order Load wrote it, so the result compares directly with a list of codes.
// The sign is kept, which tells interiors from outlines.
std::vector<int32_t> Read(const FrameBuffers& frame) {
  std::vector<int32_t> codes;
  for (int32_t y = 0; y < frame.allocHeight; ++y) {
    for (int32_t x = 0; x < frame.allocWidth; ++x) codes.push_back(ReadIndexClamped(frame, x, y, 0));
  }
  return codes;
}

RenderSettings Toon() {
  RenderSettings settings;
  settings.shadingMode = kShadingToon;
  return settings;
}

TEST(OutlineTest, OutlineCodes) {
  struct Case {
    std::string name;
    int32_t previewMode;
    Plane before;
    // For example, a 3 x 3 block of code 3 keeps -3 in its middle pixel, while its rim and the
    // background around it become 4.
    std::vector<int32_t> after;
  };
  const std::vector<Case> cases = {
      {"single sphere on background: rim and the background beside it get k + 1",
       0,
       {7, 7, {0, 0, 0, 0, 0, 0, 0,
               0, 0, 0, 0, 0, 0, 0,
               0, 0, 3, 3, 3, 0, 0,
               0, 0, 3, 3, 3, 0, 0,
               0, 0, 3, 3, 3, 0, 0,
               0, 0, 0, 0, 0, 0, 0,
               0, 0, 0, 0, 0, 0, 0}},
       {0, 0, 0, 0, 0, 0, 0,
        0, 4, 4, 4, 4, 4, 0,
        0, 4, 4, 4, 4, 4, 0,
        0, 4, 4, -3, 4, 4, 0,
        0, 4, 4, 4, 4, 4, 0,
        0, 4, 4, 4, 4, 4, 0,
        0, 0, 0, 0, 0, 0, 0}},
      {"two spheres touching along a line keep their own codes; the raster edge is no border",
       0,
       {6, 2, {1, 1, 1, 2, 2, 2,
               1, 1, 1, 2, 2, 2}},
       {-1, -1, 2, 3, -2, -2,
        -1, -1, 2, 3, -2, -2}},
      {"a corner contact is a border at full size",
       0,
       {4, 4, {1, 1, 1, 1,
               1, 1, 1, 1,
               1, 1, 2, 2,
               1, 1, 2, 2}},
       {-1, -1, -1, -1,
        -1, 2, 2, 2,
        -1, 2, 3, 3,
        -1, 2, 3, -2}},
      {"but not in preview",
       1,
       {4, 4, {1, 1, 1, 1,
               1, 1, 1, 1,
               1, 1, 2, 2,
               1, 1, 2, 2}},
       {-1, -1, -1, -1,
        -1, -1, 2, 2,
        -1, 2, 3, 3,
        -1, 2, 3, -2}},
      {"a sphere and its own cut face form no border",
       0,
       {3, 3, {1, 1, 1,
               1, -1, 1,
               1, 1, 1}},
       {-1, -1, -1,
        -1, -1, -1,
        -1, -1, -1}},
      {"background between two spheres takes the left one first",
       0,
       {5, 1, {1, 1, 0, 2, 2}},
       {-1, 2, 2, 3, -2}},
      {"codes widened earlier in the scan pass on",
       0,
       {4, 1, {1, 0, 0, 2}},
       {2, 2, 2, 3}},
      {"an empty plane stays empty",
       0,
       {3, 2, {0, 0, 0, 0, 0, 0}},
       {0, 0, 0, 0, 0, 0}},
  };
  for (int32_t indexWidth : {kIndex8, kIndex16, kIndex32}) {
    for (const Case& c : cases) {
      FrameBuffers frame;
      frame.previewMode = c.previewMode;
      Load(frame, c.before, indexWidth);
      MarkOutlines(frame, Toon(), 0);
      EXPECT_EQ(Read(frame), c.after) << c.name << ", index width " << indexWidth;
    }
  }
}

// The outline pass done the plain way, four full passes over the plane with clamped reads.
std::vector<int32_t> ReferenceOutlines(std::vector<int32_t> p, int32_t w, int32_t h,
                                       bool edgeOnly) {
  // Clamping makes a neighbour outside the plane repeat an edge pixel, so the raster edge alone
  // creates no border. It returns a reference because the passes below write through it.
  auto at = [&](int32_t x, int32_t y) -> int32_t& {
    return p[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)];
  };
  // Shifts magnitudes by one and makes everything negative: 0 becomes -1, and both 3 and -3 become
  // -4. A sphere and its cut face now look alike, and a positive sign is free to mean border.
  for (int32_t& v : p) v = -std::abs(v) - 1;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t centre = std::abs(at(x, y));
      bool border = false;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          if ((dx == 0 && dy == 0) || (edgeOnly && dx != 0 && dy != 0)) continue;
          // Comparing magnitudes keeps the result independent of scan order, as pixels already
          // visited may have turned positive.
          border = border || std::abs(at(x + dx, y + dy)) != centre;
        }
      }
      if (border) at(x, y) = centre;
    }
  }
  // Left, right, the row before, the row after, then the diagonals; the first match wins, so the
  // order decides which sphere claims background lying between two.
  const int32_t order[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // A value of 1 is background on a border. It is replaced in place, so later pixels see it: 1
      // 0 0 2 stands at 2 1 1 3 here, and the second 1 copies the 2 just written to its left,
      // giving 2 2 2 3.
      if (at(x, y) != 1) continue;
      for (const auto& o : order) {
        if (at(x + o[0], y + o[1]) > 1) {
          at(x, y) = at(x + o[0], y + o[1]);
          break;
        }
      }
    }
  }
  for (int32_t& v : p) {
    // Undoes the shift for pixels off the borders: -1 returns to 0 and -4 to -3. Border pixels
    // keep k + 1.
    if (v < 0) v += 1;
  }
  return p;
}

TEST(OutlineTest, WidePlanesMatchThePlainFourPassForm) {
  // Overlapping discs of codes 1 .. 120, some with a cut face, on a plane wider than the
  // blocks the pass works in, with odd sizes so that rows end inside a block.
  const int32_t w = 83, h = 41;
  std::vector<int32_t> codes(w * h, 0);
  uint32_t state = 99;
  auto next = [&](uint32_t n) {
    // The fixed seed gives the same discs on every run. The low bits are dropped because they
    // repeat with short periods in such a generator.
    state = state * 1664525u + 1013904223u;
    return static_cast<int32_t>((state >> 8) % n);
  };
  for (int32_t disc = 0; disc < 60; ++disc) {
    const int32_t cx = next(w), cy = next(h), radius = 1 + next(9), code = 1 + next(120);
    const bool cut = next(4) == 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        // Later discs overwrite earlier ones. A cut disc is negative within half its radius: with
        // radius 4, where d2 is below 4.
        if (d2 <= radius * radius) codes[y * w + x] = cut && 4 * d2 < radius * radius ? -code : code;
      }
    }
  }
  for (int32_t previewMode : {0, 1}) {
    const std::vector<int32_t> expected = ReferenceOutlines(codes, w, h, previewMode != 0);
    for (int32_t indexWidth : {kIndex8, kIndex16, kIndex32}) {
      FrameBuffers frame;
      frame.previewMode = previewMode;
      Load(frame, Plane{w, h, codes}, indexWidth);
      MarkOutlines(frame, Toon(), 0);
      EXPECT_EQ(Read(frame), expected) << previewMode << " " << indexWidth;
    }
  }
}

// An outline stores k + 1, so that value must still fit the signed entry; 8 bits end at 127. The
// cut face beside the background becomes the border and passes k + 1 on to it.
TEST(OutlineTest, LargestCodesFitTheirWidth) {
  struct Case {
    int32_t indexWidth, k;
  };
  for (const Case& c : {Case{kIndex8, kMaxSpheres8}, Case{kIndex16, kMaxSpheres16}}) {
    FrameBuffers frame;
    Load(frame, Plane{3, 1, {c.k, -c.k, 0}}, c.indexWidth);
    MarkOutlines(frame, Toon(), 0);
    EXPECT_EQ(Read(frame), (std::vector<int32_t>{-c.k, c.k + 1, c.k + 1})) << c.k;
  }
}

TEST(OutlineTest, OnlyToonShadingTouchesThePlaneAndOnlyItsOwnPlane) {
  const Plane plane{3, 1, {1, 0, 2}};
  for (ShadingMode mode : {kShadingPhong, kShadingShadow}) {
    FrameBuffers frame;
    Load(frame, plane, kIndex16);
    RenderSettings settings;
    settings.shadingMode = mode;
    MarkOutlines(frame, settings, 0);
    EXPECT_EQ(Read(frame), plane.codes) << mode;
  }
  // The second pass's plane is rewritten, the first is left alone.
  FrameBuffers frame;
  Load(frame, plane, kIndex8);
  auto* plane1 = reinterpret_cast<int8_t*>(IndexPlane(frame, 1));
  // Load fills plane 0 alone, so plane 1 is written here, in the 8-bit entries chosen above.
  for (int i = 0; i < 3; ++i) plane1[i] = static_cast<int8_t>(plane.codes[i]);
  MarkOutlines(frame, Toon(), 1);
  EXPECT_EQ(Read(frame), plane.codes);
  EXPECT_EQ(ReadIndexClamped(frame, 0, 0, 1), 2);
  EXPECT_EQ(ReadIndexClamped(frame, 1, 0, 1), 2);
  EXPECT_EQ(ReadIndexClamped(frame, 2, 0, 1), 3);
}

// Each coordinate is clamped on its own, so column 1 of row 9 reads column 1 of the last row, -5,
// with its sign intact.
TEST(OutlineTest, ReadIndexClampedRepeatsTheEdges) {
  FrameBuffers frame;
  Load(frame, Plane{3, 2, {1, 2, 3, -4, -5, -6}}, kIndex16);
  EXPECT_EQ(ReadIndexClamped(frame, -5, -1, 0), 1);
  EXPECT_EQ(ReadIndexClamped(frame, 7, 0, 0), 3);
  EXPECT_EQ(ReadIndexClamped(frame, 1, 9, 0), -5);
  EXPECT_EQ(ReadIndexClamped(frame, 3, 2, 0), -6);
}

}  // namespace
