// Rotation, projection and rasterization of the 7-generation packing (11159 spheres) into a
// 1600 x 1400 raster (an 800 x 700 image), on 1 and 2 threads, with the widest pixel kernel the
// processor has; and the outline pass over that raster.

#include <benchmark/benchmark.h>

#include <memory>

#include "base/band_stage.h"
#include "packing/calculation.h"
#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "render/frame_buffers.h"
#include "render/outline.h"
#include "render/projection.h"
#include "render/rasterizer.h"
#include "render/render_stages.h"
#include "render/stage_bands.h"
#include "render/view_transform.h"
#include "session/defaults.h"

namespace {

// Holds one calculated packing together with the buffers, view and settings that the stages work
// on. The constructor takes it through calculation, rotation and rasterization once, so a
// benchmark can time a single stage on the results of the earlier ones. All benchmarks share and
// modify the same instance, so a stage that changes its input must have that input rebuilt before
// the next iteration.
struct Scene {
  SphereList spheres;
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  ProcessorFeatures features = DetectProcessorFeatures();

  Scene() {
    ColourTable colours;
    BuildColourTable(colours);
    CalculationObserver observer;
    // Seven generations in iteration mode; the curvature mode and exponent are both 0.
    RunCalculation(CalculationContext{spheres, colours, 0, 2, observer}, 7, 0, 0);
    SetViewAfterCalc(view);
    SetRasterGeometry(frame, 800, 700);
    bool reuse = false;
    PrepareFrameBuffers(frame, view, 1600, 1400, reuse);
    // Read from the frame only after it has been sized, and set before the first projection, which
    // takes the view.
    view.projScale = frame.renderWidth * view.zoom;
    ClearPassBuffers(frame, 0, spheres.sphereCount);
    RotateStage(spheres, view, features, 1);
    RasterStage(frame, spheres, view, settings, features, 1, 0, 1);
  }
};

// Built on the first call and kept until the process ends. The library may call a benchmark
// function several times while choosing its iteration count, and this keeps the calculation from
// being repeated.
Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

// The view stays the same, so each iteration repeats the same rotation.
void BM_Rotate(benchmark::State& state) {
  Scene& s = TheScene();
  const auto threads = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    RotateStage(s.spheres, s.view, s.features, threads);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Rotate)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Project(benchmark::State& state) {
  Scene& s = TheScene();
  const auto threads = static_cast<int32_t>(state.range(0));
  // The stage is split by this band count, which depends on the processor features as well as the
  // threads, so it is worked out once before timing.
  const int32_t count = RasterBandCount(s.features, threads);
  for (auto _ : state) {
    // The noise state goes unused because ProjectSpheres takes none.
    RunStage([&](const WorkerBand& band,
                 NoiseState&) { ProjectSpheres(s.spheres, s.view, s.settings, band); },
             count, 0, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Project)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Clearing the planes and drawing all discs.
void BM_ClearAndRaster(benchmark::State& state) {
  Scene& s = TheScene();
  const auto threads = static_cast<int32_t>(state.range(0));
  const int32_t count = RasterBandCount(s.features, threads);
  for (auto _ : state) {
    // Clearing is part of the measured time: each pass has to start from empty planes, not from
    // the discs of the previous one.
    ClearPassBuffers(s.frame, 0, s.spheres.sphereCount);
    RunStage(
        [&](const WorkerBand& band, NoiseState& noise) {
          // Nothing here rotates or projects; the discs come from the projection last run on the
          // shared scene.
          RasterWorker(s.frame, s.spheres, s.view, s.features, band, noise);
        },
        count, 0, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClearAndRaster)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole geometry half of a frame: clear, rotate, project, rasterize.
void BM_RotateProjectRaster(benchmark::State& state) {
  Scene& s = TheScene();
  const auto threads = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    ClearPassBuffers(s.frame, 0, s.spheres.sphereCount);
    RotateStage(s.spheres, s.view, s.features, threads);
    // RasterStage covers both projection and drawing, and needs the rotation above to have
    // finished.
    RasterStage(s.frame, s.spheres, s.view, s.settings, s.features, threads, 0, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RotateProjectRaster)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The outline pass of toon shading over the rasterized plane (redrawn outside the timing,
// since the pass rewrites the plane).
void BM_MarkOutlines(benchmark::State& state) {
  Scene& s = TheScene();
  // A copy, so that the shared scene keeps its shading mode; the redraw below still uses the
  // scene's own settings.
  RenderSettings toon = s.settings;
  toon.shadingMode = kShadingToon;
  for (auto _ : state) {
    state.PauseTiming();
    ClearPassBuffers(s.frame, 0, s.spheres.sphereCount);
    // Two threads only shorten the untimed redraw; they have no bearing on the measured pass.
    RasterStage(s.frame, s.spheres, s.view, s.settings, s.features, 2, 0, 1);
    state.ResumeTiming();
    MarkOutlines(s.frame, toon, 0);
    benchmark::ClobberMemory();
  }
}
// MarkOutlines takes no thread count, so there is no argument and the default CPU time serves.
BENCHMARK(BM_MarkOutlines)->Unit(benchmark::kMicrosecond);

}  // namespace
