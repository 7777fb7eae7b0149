// sferion-render's pictures: the 800 x 700 frame of the 7-generation packing (11159 spheres) as
// the tool renders it, beside the PNG encoding of that picture; and a spin of the curvature-6
// packing, its frames alone beside the same frames written as numbered PNG files (each encoded
// and written while the next renders). Both on 2 threads.
//
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>

#include "bench/calc_window.h"
#include "cli/options.h"
#include "cli/picture.h"
#include "cli/picture_writer.h"
#include "present/png_file.h"
#include "render/view_transform.h"

namespace {

constexpr int32_t kThreads = 2;
constexpr int32_t kSpinFrames = 120;

Packing& SevenGenerations() {
  static Packing* packing = new Packing(7);
  return *packing;
}

Packing& CurvatureSix() {
  static Packing* packing = new Packing(-6);
  return *packing;
}

struct Picture {
  PictureState state;
  FrameContext context;
  Picture(Packing& packing)
      : context((SetUpPicture(state, PictureOptions{}, packing.spheres, packing.colours),
                 PictureContext(state, packing.spheres, packing.colours, kThreads))) {}
};

void BM_PictureFrame(benchmark::State& state) {
  Picture picture(SevenGenerations());
  for (auto _ : state) benchmark::DoNotOptimize(RenderPicture(picture.state, picture.context));
}

void BM_PngEncode(benchmark::State& state) {
  Picture picture(SevenGenerations());
  const RgbImage image = RenderPicture(picture.state, picture.context);
  PngEncoding encoding;
  for (auto _ : state) {
    EncodePng(image, encoding);
    benchmark::DoNotOptimize(encoding.bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(encoding.bytes.size());
}

// write: 0 renders the frames only, 1 also writes each as a PNG file.
void BM_Spin(benchmark::State& state) {
  const bool write = state.range(0) != 0;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "sferion-spin-bench";
  std::filesystem::create_directories(folder);
  for (auto _ : state) {
    Picture picture(CurvatureSix());
    PictureWriter writer;
    for (int32_t frame = 1; frame <= kSpinFrames; ++frame) {
      SpinStep(picture.state.view);
      RgbImage image = RenderPicture(picture.state, picture.context);
      if (write) {
        const std::string path = (folder / ("f-" + std::to_string(frame) + ".png")).string();
        if (!WritePictureBehind(writer, path, std::move(image))) state.SkipWithError("write");
      }
    }
    if (!FinishWriting(writer)) state.SkipWithError("write");
  }
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_PictureFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Spin)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
