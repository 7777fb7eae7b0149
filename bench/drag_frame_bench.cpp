// The frames of a mouse drag on the 7-generation packing (11159 spheres) in an 800 x 700 pane
// on a 32-bit screen: the full-resolution frame that follows the button release, and the
// half-resolution preview frame that "accel mouse" renders for every move of the drag.
//
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/calc_window.h"
#include "render/view_transform.h"
#include "session/frame_driver.h"

namespace {

// preview: the drag frame as the view pane renders it with "accel mouse" on.
void RunDragFrames(benchmark::State& state, bool preview) {
  Packing packing(7);
  Window scene;
  const auto threads = static_cast<int32_t>(state.range(0));
  FrameContext context{scene.frame,   packing.spheres, scene.view,      scene.settings,
                       *scene.tables, packing.colours, *scene.present, DisplayFormat{},
                       DetectProcessorFeatures(), threads};
  context.packingReady = true;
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
  state.counters["spheres"] = packing.spheres.sphereCount;
}

void BM_DragFrameFull(benchmark::State& state) { RunDragFrames(state, false); }
void BM_DragFramePreview(benchmark::State& state) { RunDragFrames(state, true); }

BENCHMARK(BM_DragFrameFull)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragFramePreview)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
