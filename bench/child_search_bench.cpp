// The two halves of a generation step on one thread, apart from the memory they land in: the
// search for the children of generation 12's 3,364,740 parents, and the storing of the
// 11,310,030 children it finds into a sphere list whose memory is written already. The argument
// is 0 for one by one, 1 for four at a time (where the processor has AVX2).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "packing/calculation.h"
#include "packing/child_search.h"
#include "packing/child_store.h"

namespace {

// Generation 12's records, and the children they have in generation 13 as the search leaves them
// (the producing inversion above the root).
struct Generations {
  CalculationRun run;
  std::vector<SphereRecord> parents, children;
};

const Generations& GenerationTwelve() {
  static const Generations generations = [] {
    Generations g;
    g.run.inversionSpheres = ComputeInversionSpheres();
    g.run.fourAtOnce = CanSearchFourAtOnce();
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
    for (int32_t generation = 2; generation <= 13; ++generation) {
      std::vector<SphereRecord> found(4 * g.parents.size());
      found.resize(FindChildren(g.run, g.parents.data(), 0,
                                static_cast<int32_t>(g.parents.size()), kInversionShift,
                                found.data()));
      if (generation == 13) {
        g.children = std::move(found);
        break;
      }
      for (SphereRecord& record : found) record.root &= (1 << kInversionShift) - 1;
      g.parents = std::move(found);
    }
    return g;
  }();
  return generations;
}

bool UsesLanes(benchmark::State& state) {
  const bool lanes = state.range(0) != 0;
  if (lanes && !CanSearchFourAtOnce()) state.SkipWithError("no AVX2");
  return lanes;
}

void BM_ChildSearch(benchmark::State& state) {
  const Generations& g = GenerationTwelve();
  CalculationRun run = g.run;
  run.fourAtOnce = UsesLanes(state);
  std::vector<SphereRecord> out(4 * g.parents.size());
  std::memset(out.data(), 0, sizeof(SphereRecord) * out.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindChildren(run, g.parents.data(), 0,
                                          static_cast<int32_t>(g.parents.size()),
                                          kInversionShift, out.data()));
  }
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

BENCHMARK(BM_ChildSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreChildren)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
