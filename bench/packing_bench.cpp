// Generation throughput and the memory of a stored sphere, beside its floor: writing the bytes
// the finished sphere list holds into fresh memory of the kind the list lives in, on one thread.
// A deep run spends much of its time in the kernel's first touch of fresh pages, which varies
// with the machine's phase: compare a run with the floor measured in the same benchmark run.

#include <benchmark/benchmark.h>

#include <cstring>

#include "packing/allocator.h"
#include "packing/calculation.h"
#include "packing/colour_schemes.h"

namespace {

constexpr int64_t kBytesPerSphere =
    sizeof(ViewSphere) + 3 * sizeof(float) + sizeof(int8_t) + sizeof(uint16_t);

struct Quiet final : CalculationObserver {};

// A whole Calc run: generation 13 in iteration mode (16,099,559 spheres), curvature 2^9
// (1,140,935) or curvature 2^11 (35,205,011); the argument pair is (mode value, threads).
void RunPacking(benchmark::State& state, bool curvatureMode) {
  const auto value = static_cast<int32_t>(state.range(0));
  const auto threads = static_cast<int32_t>(state.range(1));
  int64_t spheres = 0;
  for (auto _ : state) {
    SphereList list;
    ColourTable colours;
    BuildColourTable(colours);
    Quiet quiet;
    const CalculationContext context{list, colours, 0, threads, quiet};
    spheres = RunCalculation(context, curvatureMode ? 0 : value, curvatureMode ? 1 : 0, value);
    benchmark::DoNotOptimize(list.viewSpheres);
    state.PauseTiming();
    ReleaseSphereList(list);
    state.ResumeTiming();
  }
  state.counters["spheres"] = static_cast<double>(spheres);
  state.counters["spheres_per_second"] =
      benchmark::Counter(static_cast<double>(spheres), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_per_sphere"] = kBytesPerSphere;
}

void BM_Generations(benchmark::State& state) { RunPacking(state, false); }
void BM_Curvature(benchmark::State& state) { RunPacking(state, true); }

// Writes the bytes of the largest list into fresh memory once: the first process on a machine to
// take that much memory can pay far more for it (a virtual machine's host backs the pages then),
// and the floor must not carry that cost for the runs measured after it.
void WarmUpFreshMemory(Allocator& allocator) {
  static const bool warm = [&] {
    const auto bytes = static_cast<std::size_t>(35205011 * kBytesPerSphere);
    if (void* block = allocator.Allocate(bytes, MemoryUse::kSphereArrays)) {
      std::memset(block, 1, bytes);
      benchmark::DoNotOptimize(block);
      allocator.Release(block);
    }
    return true;
  }();
  (void)warm;
}

// The argument is the number of spheres whose list is written.
void BM_FreshMemoryFloor(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0) * kBytesPerSphere);
  Allocator& allocator = SystemAllocator();
  WarmUpFreshMemory(allocator);
  for (auto _ : state) {
    void* block = allocator.Allocate(bytes, MemoryUse::kSphereArrays);
    if (!block) {
      state.SkipWithError("no memory");
      break;
    }
    std::memset(block, 1, bytes);
    benchmark::DoNotOptimize(block);
    state.PauseTiming();
    allocator.Release(block);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_FreshMemoryFloor)->Arg(16099559)->Arg(35205011)->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Generations)->Args({13, 1})->Args({13, 2})->Unit(benchmark::kMillisecond)
    ->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Curvature)->Args({9, 1})->Args({9, 2})->Args({11, 2})->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace
