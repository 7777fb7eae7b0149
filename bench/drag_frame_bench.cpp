// The frames of a mouse drag on the 7-generation packing (11159 spheres) in an 800 x 700 pane
// on a 32-bit screen: the full-resolution frame that follows the button release, and the
// half-resolution preview frame that "accel mouse" renders for every move of the drag.
//
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include <memory>

#include "packing/calculation.h"
#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "render/frame_driver.h"
#include "render/view_transform.h"

namespace {

struct Scene {
  SphereList spheres;
  ColourTable colours;
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  std::unique_ptr<GammaTables> tables = std::make_unique<GammaTables>();
  std::unique_ptr<PresentState> present = std::make_unique<PresentState>();

  Scene() {
    BuildColourTable(colours);
    CalculationObserver observer;
    RunCalculation(CalculationContext{spheres, colours, 0, 2, observer}, 7, 0, 4);
    ResetCalcView(view);
    SetRunAngles(view);
    BuildGammaTables(settings, *tables, 1.7f);
    BuildSpecularTable(*tables, settings.specular, settings.shininess);
    frame.imageWidth = frame.displayWidth = 800;
    frame.imageHeight = frame.displayHeight = 700;
    frame.imageCentreX = 400;
    frame.imageCentreY = 350;
    present->displayPitch = DisplayPitchFor(800);
    SetPackingReady(frame, 1);
  }
};

// preview: the drag frame as the view pane renders it with "accel mouse" on.
void RunDragFrames(benchmark::State& state, bool preview) {
  Scene scene;
  const auto threads = static_cast<int32_t>(state.range(0));
  FrameContext context{scene.frame,   scene.spheres, scene.view,      scene.settings,
                       *scene.tables, scene.colours, *scene.present, DisplayFormat{},
                       DetectProcessorFeatures(), threads};
  RenderFrame(context, FrameRequest{});
  for (auto _ : state) {
    // Every move turns the view a little, so no frame can reuse the last one's rotation.
    scene.view.viewAzimuth += 0.08f;
    BuildViewRotation(scene.view);
    const float zoom = scene.view.zoom;
    if (preview) {
      scene.frame.previewMode = 1;
      scene.view.zoom *= 0.5f;
    }
    const FrameResult result = RenderFrame(context, FrameRequest{});
    scene.view.zoom = zoom;
    scene.frame.previewMode = 0;
    if (result.output != FrameOutput::kPicture) state.SkipWithError("no picture");
  }
  state.counters["spheres"] = scene.spheres.sphereCount;
}

void BM_DragFrameFull(benchmark::State& state) { RunDragFrames(state, false); }
void BM_DragFramePreview(benchmark::State& state) { RunDragFrames(state, true); }

BENCHMARK(BM_DragFrameFull)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragFramePreview)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
