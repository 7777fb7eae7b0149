// The two halves of a generation step on one thread, apart from the memory they land in: the
// search for the children of generation 12's 3,364,740 parents, and the storing of the
// 11,310,030 children it finds into a sphere list whose memory is written already. The first
// argument is 0 for one by one, 1 for four at a time (where the processor has AVX2); the
// search's second is 1 for the curvature limit 2^11 instead, on generation 13's 4,882,344
// parents of that run, which have 6,977,304 children.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "packing/calculation.h"
#include "packing/child_search.h"
#include "packing/child_store.h"

namespace {

// A generation's records, and the children they have in the next as the search leaves them
// (the producing inversion above the root): generation 12's and 13's, or with the curvature limit
// 2^11, generation 13's and 14's.
struct Generations {
  CalculationRun run;
  std::vector<SphereRecord> parents, children;
};

Generations Grow(bool limited) {
  Generations g;
  g.run.inversionSpheres = ComputeInversionSpheres();
  g.run.fourAtOnce = CanSearchFourAtOnce();
  g.run.limits = {limited, 2048.0};
  const double startRadius = SphereFromRecord(kStartTable[4]).radius;
  for (int row = 0; row <= 4; ++row) {
    for (int e = 0; e < kInversionCount; ++e) {
      SphereRecord child = Invert(kStartTable[row], e);
      const SphereGeometry geometry = SphereFromRecord(child);
      if (!(geometry.radius > 0 && geometry.radius < startRadius)) continue;
      child.root = row;
      g.parents.push_back(child);
    }
  }
  const int32_t last = limited ? 14 : 13;
  for (int32_t generation = 2; generation <= last; ++generation) {
    std::vector<SphereRecord> found(4 * g.parents.size());
    found.resize(FindChildren(g.run, g.parents.data(), 0, static_cast<int32_t>(g.parents.size()),
                              kInversionShift, found.data()));
    if (generation == last) {
      g.children = std::move(found);
      break;
    }
    for (SphereRecord& record : found) record.root &= (1 << kInversionShift) - 1;
    g.parents = std::move(found);
  }
  return g;
}

const Generations& GenerationTwelve() {
  static const Generations generations = Grow(false);
  return generations;
}

const Generations& CurvatureGenerationThirteen() {
  static const Generations generations = Grow(true);
  return generations;
}

bool UsesLanes(benchmark::State& state) {
  const bool lanes = state.range(0) != 0;
  if (lanes && !CanSearchFourAtOnce()) state.SkipWithError("no AVX2");
  return lanes;
}

void BM_ChildSearch(benchmark::State& state) {
  const Generations& g = state.range(1) != 0 ? CurvatureGenerationThirteen() : GenerationTwelve();
  CalculationRun run = g.run;
  run.fourAtOnce = UsesLanes(state);
  std::vector<SphereRecord> out(4 * g.parents.size());
  std::memset(out.data(), 0, sizeof(SphereRecord) * out.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindChildren(run, g.parents.data(), 0,
                                          static_cast<int32_t>(g.parents.size()),
                                          kInversionShift, out.data()));
  }
  state.counters["parents"] = static_cast<double>(g.parents.size());
  state.counters["children"] = static_cast<double>(g.children.size());
  state.counters["time_per_parent"] = benchmark::Counter(
      static_cast<double>(g.parents.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StoreChildren(benchmark::State& state) {
  const Generations& g = GenerationTwelve();
  const bool lanes = UsesLanes(state);
  const auto count = static_cast<int32_t>(g.children.size());
  SphereList list;
  if (!ReserveSpheres(list, count) || !ReserveGenerations(list, count)) {
    state.SkipWithError("no memory");
    return;
  }
  std::memset(list.viewSpheres, 0, sizeof(ViewSphere) * count);
  std::memset(list.centres, 0, 3 * sizeof(float) * count);
  std::memset(list.lineageCodes, 0, count);
  const StoreColours colours = StoreColoursOf(kSchemeGroup, 13);
  for (auto _ : state) {
    StoreChildren(list, g.children.data(), count, 0, GenerationStamp(13), colours, nullptr,
                  lanes);
    benchmark::DoNotOptimize(list.viewSpheres);
  }
  state.counters["time_per_sphere"] = benchmark::Counter(
      static_cast<double>(count),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ChildSearch)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreChildren)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
