// Whole frames as the window renders them after File > Calc: 800 x 700 on a 32-bit screen, every
// stage from the rotation to the conversion, on 1 and 2 threads. The 7-generation packing
// (11159 spheres) in Phong and in Phong+Shadow (through the sphere hierarchy, once with the view
// held as after Calc and once turning by a degree per frame, and, as the reference, testing
// every sphere), Phong+Shadow with eight lights on the curvature-8 packing (205,883 spheres),
// the curvature-9, 10 and 11 packings (1.14, 6.3 and 35 million spheres) in Phong, and the
// curvature-11 packing in Phong turning and in Phong+Shadow, held and turning. The hierarchy is
// built once per packing, before the timed frames (BM_BuildShadowIndexCurvature11 times that
// build), and its members are placed in leaf order before them too. Each stage's mean time per
// frame is reported as a counter in ms, and the hierarchy's size in bytes per sphere.
// BM_ShadowRaysCurvature11 times the hierarchy's search alone, on the rays of a held frame,
// BM_ShadowRaysTogetherCurvature11 the same rays walking it eight at a time, and
// BM_BuildSphereGroupsCurvature11 the making of the raster's groups of that list.
//
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/calc_window.h"
#include "render/frame_buffers.h"
#include "render/shadow.h"
#include "render/sphere_groups.h"
#include "render/view_transform.h"
#include "session/frame_driver.h"

namespace {

Packing& SevenGenerations() {
  static Packing* packing = new Packing(7);
  return *packing;
}

// The curvature-mode packing with limit 2^exponent. Only the last one asked for is kept: the
// curvature-11 packing alone takes 1.7 GB.
Packing& CurvaturePacking(int32_t exponent) {
  static std::unique_ptr<Packing> packing;
  static int32_t built = 0;
  if (built != exponent) {
    packing.reset();
    packing = std::make_unique<Packing>(-exponent);
    built = exponent;
  }
  return *packing;
}

// Frames drawn before the timed ones.
constexpr int kWarmFrames = 6;

// turning: every frame turns the packing by one degree of azimuth first, as a spin does.
void RunFrames(benchmark::State& state, Packing& packing, ShadingMode shadingMode,
               bool indexedShadows = true, int32_t lights = 1, bool turning = false) {
  Window window;
  window.settings.shadingMode = shadingMode;
  window.settings.lastLightIndex = lights - 1;
  window.settings.lightScale = 1.0f / lights;
  const auto threads = static_cast<int32_t>(state.range(0));
  FrameContext context{window.frame,    packing.spheres, window.view,     window.settings,
                       *window.tables,  packing.colours, *window.present, DisplayFormat{},
                       DetectProcessorFeatures(), threads};
  context.packingReady = true;
  RenderFrame(context, FrameRequest{});  // buffers, light vectors, caches, shadow hierarchy
  // The second frame places the hierarchy's members and makes the list's groups; from the third
  // on a long list's raster bands draw first what they showed, and the bands' rows settle over
  // the next few, where a window's held or turning view keeps them.
  for (int frame = 2; frame <= kWarmFrames; ++frame) RenderFrame(context, FrameRequest{});
  context.shadowSearchIndexed = indexedShadows;

  FrameTimes sum;
  for (auto _ : state) {
    if (turning) {
      window.view.viewAzimuth += 1;
      BuildViewRotation(window.view);
    }
    const FrameResult result = RenderFrame(context, FrameRequest{});
    if (result.output != FrameOutput::kPicture) state.SkipWithError("no picture");
    const FrameTimes& t = result.times;
    sum.shadowIndex += t.shadowIndex;
    sum.rotation += t.rotation;
    sum.clearing += t.clearing;
    sum.projection += t.projection;
    sum.raster += t.raster;
    sum.shading += t.shading + t.outline;
    sum.smoothing += t.smoothing;
    sum.conversion += t.conversion;
  }
  auto perFrame = [&](double seconds) {
    return benchmark::Counter(1000 * seconds, benchmark::Counter::kAvgIterations);
  };
  state.counters["rotation_ms"] = perFrame(sum.rotation);
  state.counters["clearing_ms"] = perFrame(sum.clearing);
  state.counters["projection_ms"] = perFrame(sum.projection);
  state.counters["raster_ms"] = perFrame(sum.raster);
  state.counters["shading_ms"] = perFrame(sum.shading);
  state.counters["shadow_index_ms"] = perFrame(sum.shadowIndex);
  state.counters["smoothing_ms"] = perFrame(sum.smoothing);
  state.counters["conversion_ms"] = perFrame(sum.conversion);
  state.counters["spheres"] = packing.spheres.sphereCount;
  if (shadingMode == kShadingShadow && indexedShadows) {
    state.counters["index_bytes_per_sphere"] =
        static_cast<double>(ShadowIndexBytes(context.shadowIndex)) /
        packing.spheres.sphereCount;
  }
}

void BM_FramePhong7(benchmark::State& state) {
  RunFrames(state, SevenGenerations(), kShadingPhong);
}
BENCHMARK(BM_FramePhong7)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameShadow7(benchmark::State& state) {
  RunFrames(state, SevenGenerations(), kShadingShadow);
}
BENCHMARK(BM_FrameShadow7)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The packing turning under the light: the sphere hierarchy is kept, the rays turned.
void BM_FrameShadow7Turning(benchmark::State& state) {
  RunFrames(state, SevenGenerations(), kShadingShadow, true, 1, true);
}
BENCHMARK(BM_FrameShadow7Turning)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: every shadow ray tests every sphere.
void BM_FrameShadow7BruteForce(benchmark::State& state) {
  RunFrames(state, SevenGenerations(), kShadingShadow, false);
}
BENCHMARK(BM_FrameShadow7BruteForce)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Eight lights on the curvature-8 packing (205,883 spheres).
void BM_FrameShadowEightLightsCurvature8(benchmark::State& state) {
  RunFrames(state, CurvaturePacking(8), kShadingShadow, true, 8);
}
BENCHMARK(BM_FrameShadowEightLightsCurvature8)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FramePhongCurvature9(benchmark::State& state) {
  RunFrames(state, CurvaturePacking(9), kShadingPhong);
}
BENCHMARK(BM_FramePhongCurvature9)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// 6,335,399 and 35,205,011 spheres, on 2 threads.
void BM_FramePhongCurvature10(benchmark::State& state) {
  RunFrames(state, CurvaturePacking(10), kShadingPhong);
}
BENCHMARK(BM_FramePhongCurvature10)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramePhongCurvature11(benchmark::State& state) {
  RunFrames(state, CurvaturePacking(11), kShadingPhong);
}
BENCHMARK(BM_FramePhongCurvature11)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The Phong frame the turning Phong+Shadow frame below is set against: the same turn a frame.
void BM_FramePhongCurvature11Turning(benchmark::State& state) {
  RunFrames(state, CurvaturePacking(11), kShadingPhong, true, 1, true);
}
BENCHMARK(BM_FramePhongCurvature11Turning)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FrameShadowCurvature11(benchmark::State& state) {
  RunFrames(state, CurvaturePacking(11), kShadingShadow);
}
BENCHMARK(BM_FrameShadowCurvature11)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FrameShadowCurvature11Turning(benchmark::State& state) {
  RunFrames(state, CurvaturePacking(11), kShadingShadow, true, 1, true);
}
BENCHMARK(BM_FrameShadowCurvature11Turning)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The shadow rays that search the hierarchy in a held curvature-11 frame, one thread: from the
// corner of every raster cell that shows a sphere under six pixels in radius (larger ones
// mostly test their candidate lists instead) on its half lit by light 0, as the shading casts
// them but without the jitter. Times the search alone in raster order: ray after ray, or
// (together) eight rays of a row at a time, as the shading of a gathered row walks them.
void RunShadowRays(benchmark::State& state, bool together) {
  Packing& packing = CurvaturePacking(11);
  Window window;
  window.settings.shadingMode = kShadingShadow;
  FrameContext context{window.frame,    packing.spheres, window.view,     window.settings,
                       *window.tables,  packing.colours, *window.present, DisplayFormat{},
                       DetectProcessorFeatures(), 2};
  context.packingReady = true;
  for (int frame = 1; frame <= 2; ++frame) RenderFrame(context, FrameRequest{});

  std::vector<int32_t> spheres;
  std::vector<float> dxs, dys, nzs;
  const FrameBuffers& frame = window.frame;
  const float* light = window.settings.lightDir[0];
  const ViewSphere* records = packing.spheres.viewSpheres;
  // The raster: 2W x 2H cells around (W, H), a cell half a pixel each way.
  for (int32_t row = 0; row < 2 * frame.imageHeight; ++row) {
    for (int32_t col = 0; col < 2 * frame.imageWidth; ++col) {
      const int32_t code = ReadIndexEntry(frame, 0, int64_t{row} * frame.allocWidth + col);
      if (code <= 0) continue;
      const ViewSphere& s = records[code - 1];
      if (s.screenRadius >= 6) continue;
      const float dx = 0.5f * static_cast<float>(col - frame.imageWidth) - s.screenX;
      const float dy = 0.5f * static_cast<float>(row - frame.imageHeight) - s.screenY;
      const float q = s.screenRadius * s.screenRadius - dx * dx - dy * dy;
      if (!(q > 0.01f)) continue;
      const float nz = std::sqrt(q);
      if (dx * light[0] + dy * light[1] + nz * light[2] < 0) continue;
      spheres.push_back(code - 1);
      dxs.push_back(dx);
      dys.push_back(dy);
      nzs.push_back(nz);
    }
  }
  const ShadowScene scene{records,
                          packing.spheres.sphereCount,
                          ShadowUnitsPerPixel(window.view.eyeDepth, window.view.projScale),
                          &context.shadowIndex,
                          nullptr,
                          ShadowTurnOf(window.view.viewRotation),
                          kSinglePrecisionTurns ? packing.spheres.centres : nullptr,
                          window.view.viewRotation,
                          DetectProcessorFeatures().cpuHasAvx2 != 0};
  const auto count = static_cast<int64_t>(spheres.size());
  int64_t blocked = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    blocked = 0;
    const int64_t step = together ? kShadowRaysTogether : 1;
    for (int64_t i = 0; i < count; i += step) {
      const auto n = static_cast<int>(std::min(step, count - i));
      blocked += std::popcount(static_cast<unsigned>(ShadowBlockedIndexedTogether(
          scene, context.shadowIndex, n, &spheres[i], &dxs[i], &dys[i], &nzs[i], light)));
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["rays"] = static_cast<double>(count);
  state.counters["blocked"] = static_cast<double>(blocked) / static_cast<double>(count);
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["ns_per_ray"] = 1e9 * seconds / (iterations * static_cast<double>(count));
}

void BM_ShadowRaysCurvature11(benchmark::State& state) {
  RunShadowRays(state, false);
}
BENCHMARK(BM_ShadowRaysCurvature11)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShadowRaysTogetherCurvature11(benchmark::State& state) {
  RunShadowRays(state, true);
}
BENCHMARK(BM_ShadowRaysTogetherCurvature11)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BuildShadowIndexCurvature11(benchmark::State& state) {
  Packing& packing = CurvaturePacking(11);
  ShadowIndex index;
  for (auto _ : state) {
    BuildShadowIndex(index, packing.spheres.centres, packing.spheres.viewSpheres,
                     packing.spheres.sphereCount, static_cast<int32_t>(state.range(0)));
  }
  state.counters["index_bytes_per_sphere"] =
      static_cast<double>(ShadowIndexBytes(index)) / packing.spheres.sphereCount;
  state.counters["index_depth"] = index.depth;
}
BENCHMARK(BM_BuildShadowIndexCurvature11)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The raster's groups of the curvature-11 list, made on the second frame after a Calc.
void BM_BuildSphereGroupsCurvature11(benchmark::State& state) {
  Packing& packing = CurvaturePacking(11);
  SphereGroups groups;
  for (auto _ : state) {
    BuildSphereGroups(groups, packing.spheres, static_cast<int32_t>(state.range(0)));
  }
  state.counters["bytes_per_sphere"] =
      static_cast<double>(groups.order.capacity() * sizeof(int32_t) +
                          groups.members.capacity() * sizeof(GroupMember) +
                          groups.quads.capacity() * sizeof(GroupQuad)) /
      packing.spheres.sphereCount;
}
BENCHMARK(BM_BuildSphereGroupsCurvature11)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
