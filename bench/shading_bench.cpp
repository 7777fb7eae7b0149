// Shading of an 800 x 700 image of the 7-generation packing (11159 spheres), as the program's
// first picture after a Calc shows it: Phong on 1 and 2 threads, and Phong+Shadow with the
// brute-force shadow rays and through the sphere hierarchy.

#include <benchmark/benchmark.h>

#include <memory>

#include "base/band_stage.h"
#include "packing/calculation.h"
#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/render_stages.h"
#include "render/shader.h"
#include "render/shadow_index.h"
#include "render/stage_bands.h"
#include "render/view_transform.h"
#include "session/defaults.h"

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 700;

// Holds a packing already calculated, rotated and rasterized, so that the benchmarks time shading
// alone. The constructor does the geometry once; Shade then runs the shading stage over the
// finished raster in whichever mode the settings hold at that moment. One instance serves all
// benchmarks, so each shading benchmark sets the mode before its loop, and those using shadows put
// Phong back afterwards.
struct Scene {
  SphereList spheres;
  ColourTable colours;
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  // Fixed values instead of detected ones, so band counts do not vary with the processor.
  ProcessorFeatures features{1, 1, 0};

  Scene() {
    BuildColourTable(colours);
    CalculationObserver observer;
    RunCalculation(CalculationContext{spheres, colours, 0, 2, observer}, 7, 0, 0);
    // Shade hands the settings to the workers as they are, so the values derived from them must be
    // ready beforehand.
    BuildSpecularTable(settings, settings.specular, settings.shininess);
    ComputeLightVectors(settings);

    // The view after Calc, rasterized once.
    SetViewAfterCalc(view);
    SetRasterGeometry(frame, kWidth, kHeight);
    bool reuse = false;
    PrepareFrameBuffers(frame, view, 2 * kWidth, 2 * kHeight, reuse);
    view.projScale = static_cast<float>(frame.renderWidth) * view.zoom;
    ClearPassBuffers(frame, 0, spheres.sphereCount);
    RotateStage(spheres, view, features, 2);
    RasterStage(frame, spheres, view, settings, features, 2, 0, 1);
    // Follows rasterization, which runs at the raster's geometry; shading works on the 700 rows of
    // the image.
    SetImageGeometry(frame, kWidth, kHeight);
  }

  // A null index leaves shadow mode to test rays by brute force.
  void Shade(int32_t threads, const ShadowIndex* index = nullptr) {
    const ShadeInputs inputs{frame,   view,  settings, spheres.viewSpheres, spheres.sphereCount,
                             colours, index, ShadowTurnOf(view.viewRotation)};
    // The lambda captures inputs by reference, so RunStage must finish all bands before it
    // returns.
    RunStage([&](const WorkerBand& band, NoiseState& noise) { ShadeWorker(inputs, band, noise); },
             ShadeBandCount(features, threads, kHeight), 0, 1);
  }
};

// Kept for the life of the process, so repeated calls by the library do not recalculate the
// packing.
Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_ShadePhong(benchmark::State& state) {
  Scene& s = TheScene();
  s.settings.shadingMode = kShadingPhong;
  for (auto _ : state) {
    s.Shade(static_cast<int32_t>(state.range(0)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ShadePhong)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShadePhongShadowBruteForce(benchmark::State& state) {
  Scene& s = TheScene();
  s.settings.shadingMode = kShadingShadow;
  for (auto _ : state) {
    s.Shade(static_cast<int32_t>(state.range(0)));
    benchmark::ClobberMemory();
  }
  s.settings.shadingMode = kShadingPhong;
}
// A fixed single iteration keeps the library from repeating this pass to fill its minimum time.
BENCHMARK(BM_ShadePhongShadowBruteForce)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same shadows through the sphere hierarchy, built once for the packing as the renderer
// does.
void BM_ShadePhongShadowIndexed(benchmark::State& state) {
  Scene& s = TheScene();
  s.settings.shadingMode = kShadingShadow;
  ShadowIndex index;
  // Built before timing starts, on two threads whatever the argument; BM_BuildShadowIndex measures
  // this cost by itself.
  BuildShadowIndex(index, s.spheres.centres, s.spheres.viewSpheres, s.spheres.sphereCount, 2);
  for (auto _ : state) {
    s.Shade(static_cast<int32_t>(state.range(0)), &index);
    benchmark::ClobberMemory();
  }
  // The mode lives in the shared scene and would otherwise carry over to whatever runs next.
  s.settings.shadingMode = kShadingPhong;
}
BENCHMARK(BM_ShadePhongShadowIndexed)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildShadowIndex(benchmark::State& state) {
  Scene& s = TheScene();
  // Declared outside the loop, so each iteration rebuilds the same object and its construction and
  // destruction stay untimed.
  ShadowIndex index;
  for (auto _ : state) {
    BuildShadowIndex(index, s.spheres.centres, s.spheres.viewSpheres, s.spheres.sphereCount,
                     static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(index.nodes.data());
  }
}
BENCHMARK(BM_BuildShadowIndex)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
