// A frame that runs out of memory, wherever that happens: in a band on a worker thread (the
// shader's rows, the shadow candidates, the raster bins), on the calling thread between stages
// (the shadow hierarchy, the raster bins' list, the threads of a stage), or in the picture's
// conversion to RGB. Each allocation of a frame is made to fail in turn; every time the program
// ends through FatalOutOfMemory, with "memerr" and exit code 1, never by std::terminate.
#include "session/frame_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "present/display_rgb.h"
#include "render/view_transform.h"
#include "session/defaults.h"
#include "tests/support/failing_new.h"
#include "tests/support/packing_run.h"

namespace {

struct Scene {
  const char* name;
  ShadingMode shading;
  StereoMode stereo;
  int32_t displayBits;
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

// A small packing as a Calc leaves it, in a 48 x 40 pane, with everything the frame reads; built
// before the allocations are counted.
struct Frame {
  PackingRun packing;
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  std::unique_ptr<GammaTables> tables = std::make_unique<GammaTables>();
  std::unique_ptr<PresentState> present = std::make_unique<PresentState>();
  std::unique_ptr<FrameContext> context;

  explicit Frame(const Scene& scene, int32_t generations = 2) {
    packing.RunGenerations(generations);
    SetViewAfterCalc(view);
    view.stereoMode = scene.stereo;
    settings.shadingMode = scene.shading;
    BuildGammaTables(settings, *tables, 1.7f);
    BuildSpecularTable(settings, settings.specular, settings.shininess);
    frame.imageWidth = present->image.width = 48;
    frame.imageHeight = present->image.height = 40;
    frame.imageCentreX = 24;
    frame.imageCentreY = 20;
    present->blitWidth = BlitWidthFor(48);
    DisplayFormat display;
    display.displayBits = scene.displayBits;
    ProcessorFeatures features;
    features.cpuHasSse = features.cpuHasSse2 = 1;
    context = std::make_unique<FrameContext>(FrameContext{
        frame, packing.spheres, view, settings, *tables, packing.colours, *present, display,
        features, /*threadCount=*/3});
    context->packingReady = true;
  }

  // The frame, then the picture as RGB, as the command-line tool takes it.
  void Render() {
    const FrameResult result = RenderFrame(*context, FrameRequest{});
    const RgbImage picture = DisplayImageToRgb(present->image, result.picture.layout,
                                               context->display, present->palette,
                                               packing.colours);
    ASSERT_GT(picture.width, 0);
  }
};

// Allocations of one frame on a fresh scene.
int64_t CountAllocations(const Scene& scene) {
  Frame frame(scene);
  failing_new::Reset();
  frame.Render();
  const int64_t count = failing_new::requests;
  failing_new::Reset();
  return count;
}

// Renders a fresh scene with allocation `n` and all later ones refused.
void RenderRefusingFrom(const Scene& scene, int64_t n) {
  Frame frame(scene);
  failing_new::RefuseFrom(n);
  frame.Render();
  failing_new::Reset();
}

class FrameOutOfMemoryDeathTest : public ::testing::TestWithParam<Scene> {};

TEST_P(FrameOutOfMemoryDeathTest, EveryAllocationOfAFrameThatFailsEndsWithMemerr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Scene& scene = GetParam();
  const int64_t count = CountAllocations(scene);
  // The same scene allocates the same way each time, or the sweep below would miss some.
  ASSERT_EQ(CountAllocations(scene), count);
  ASSERT_GT(count, 0);
  for (int64_t n = 0; n < count; ++n) {
    EXPECT_EXIT(RenderRefusingFrom(scene, n), ::testing::ExitedWithCode(1), "memerr")
        << "allocation " << n << " of " << count;
  }
}

// Shadows bring the hierarchy and the candidate lists; toon the outline pass's rows, side by
// side two passes, 8 bits the frame palette.
INSTANTIATE_TEST_SUITE_P(Scenes, FrameOutOfMemoryDeathTest,
                         ::testing::Values(Scene{"Shadows", kShadingShadow, kStereoOff, 32},
                                           Scene{"ToonSideBySide8Bits", kShadingToon,
                                                 kStereoParallel, 8}),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                           return std::string(info.param.name);
                         });

// The groups of a long list only save time: the second frame, which makes them, draws without
// them when their memory is short, the same planes as the first, and the third makes them.
TEST(FrameOutOfMemory, ALongListDrawsWithoutItsGroupsWhenTheirMemoryIsShort) {
  Frame frame(Scene{"Phong", kShadingPhong, kStereoOff, 32}, 8);
  ASSERT_GT(frame.packing.spheres.sphereCount, kMaxSpheres16);
  std::vector<int32_t> codes;
  frame.context->afterRaster = [&codes](const FrameBuffers& buffers, int32_t pass) {
    codes.clear();
    for (int64_t i = 0; i < int64_t{buffers.allocWidth} * buffers.renderHeight; ++i) {
      codes.push_back(ReadIndexEntry(buffers, pass, i));
    }
  };
  frame.Render();
  const std::vector<int32_t> first = codes;
  // The groups' arrays take 4 bytes a sphere and more; nothing else of the frame asks for that.
  failing_new::Reset();
  failing_new::largestGranted = 4 * 30000;
  frame.Render();
  failing_new::Reset();
  EXPECT_EQ(frame.context->sphereGroups.listVersion, 0u);
  EXPECT_EQ(codes, first);
  frame.Render();
  EXPECT_EQ(frame.context->sphereGroups.listVersion, frame.packing.spheres.version);
  EXPECT_EQ(codes, first);
}

}  // namespace
