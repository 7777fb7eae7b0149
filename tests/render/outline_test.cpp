#include "render/outline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/view_state.h"

namespace {

// A plane of the given codes (rows top to bottom in memory order) in each entry width.
struct Plane {
  int32_t width, height;
  std::vector<int32_t> codes;
};

void Load(FrameBuffers& frame, const Plane& plane, int32_t indexWidth) {
  bool reuse = false;
  PrepareFrameBuffers(frame, ViewState{}, plane.width, plane.height, reuse, 4);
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

std::vector<int32_t> Read(const FrameBuffers& frame) {
  std::vector<int32_t> codes;
  for (int32_t y = 0; y < frame.allocHeight; ++y) {
    for (int32_t x = 0; x < frame.allocWidth; ++x) codes.push_back(ReadIndexClamped(frame, x, y, 0));
  }
  return codes;
}

RenderSettings Toon() {
  RenderSettings settings;
  settings.shadingMode = 2;
  return settings;
}

TEST(OutlineTest, OutlineCodes) {
  struct Case {
    std::string name;
    int32_t previewMode;
    Plane before;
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
  for (int32_t mode : {0, 1}) {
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
  for (int i = 0; i < 3; ++i) plane1[i] = static_cast<int8_t>(plane.codes[i]);
  MarkOutlines(frame, Toon(), 1);
  EXPECT_EQ(Read(frame), plane.codes);
  EXPECT_EQ(ReadIndexClamped(frame, 0, 0, 1), 2);
  EXPECT_EQ(ReadIndexClamped(frame, 1, 0, 1), 2);
  EXPECT_EQ(ReadIndexClamped(frame, 2, 0, 1), 3);
}

TEST(OutlineTest, ReadIndexClampedRepeatsTheEdges) {
  FrameBuffers frame;
  Load(frame, Plane{3, 2, {1, 2, 3, -4, -5, -6}}, kIndex16);
  EXPECT_EQ(ReadIndexClamped(frame, -5, -1, 0), 1);
  EXPECT_EQ(ReadIndexClamped(frame, 7, 0, 0), 3);
  EXPECT_EQ(ReadIndexClamped(frame, 1, 9, 0), -5);
  EXPECT_EQ(ReadIndexClamped(frame, 3, 2, 0), -6);
}

}  // namespace
