#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/parallel.h"
#include "packing/calculation.h"

namespace {

// Below this many parents per thread the threads cost more than they save.
constexpr int32_t kMinParentsPerChunk = 8192;

// While children wait to be stored, their record carries the producing inversion in the bits
// above the root.
constexpr int kInversionShift = 8;

// Finds the accepted children of parents [begin, end) in list order and writes them to `out`.
// Returns how many.
int32_t FindChildren(const CalculationRun& run, const SphereRecord* parents, int32_t begin,
                     int32_t end, SphereRecord* out) {
  SphereRecord* next = out;
  SphereGeometry geometry;
  for (int32_t p = begin; p < end; ++p) {
    const SphereRecord& parent = parents[p];
    const double shrinkLimit = kShrinkFactor * Curvature(parent);
    for (int e = 0; e < kInversionCount; ++e) {
      SphereRecord child = Invert(parent, e);
      if (!AcceptChild(child, shrinkLimit, e, run.inversionSpheres, run.limits, geometry)) continue;
      child.root = parent.root | (e << kInversionShift);
      *next++ = child;
    }
  }
  return static_cast<int32_t>(next - out);
}

// Writes children [begin, end) as spheres first + begin ..; restores their plain root.
void StoreChildren(SphereList& spheres, SphereRecord* children, int32_t begin, int32_t end,
                   int32_t first, uint16_t generation) {
  for (int32_t j = begin; j < end; ++j) {
    SphereRecord& child = children[j];
    const int e = child.root >> kInversionShift;
    child.root &= (1 << kInversionShift) - 1;
    const SphereGeometry g = SphereFromRecord(child);
    const int32_t i = first + j;
    spheres.lineageCodes[i] = static_cast<int8_t>(LineageCode(child.root, e));
    spheres.centres[3 * i + 0] = static_cast<float>(g.x);
    spheres.centres[3 * i + 1] = static_cast<float>(g.y);
    spheres.centres[3 * i + 2] = static_cast<float>(g.z);
    spheres.generations[i] = generation;
    spheres.viewSpheres[i].radius = static_cast<float>(g.radius);
  }
}

int ChunkCount(int32_t threads, int64_t items) {
  return static_cast<int>(std::clamp<int64_t>(items / kMinParentsPerChunk, 1, std::max(threads, 1)));
}

}  // namespace

int32_t ExpandGeneration(CalculationRun& run, SphereList& spheres, SphereRecord* children,
                         const SphereRecord* parents, int32_t parentCount, int32_t generation) {
  // Find the children, each chunk of parents into its own part of the child list (room for
  // four children per parent).
  const int chunks = ChunkCount(run.threadCount, parentCount);
  std::vector<int32_t> found(chunks);
  auto chunkBegin = [&](int chunk) {
    return static_cast<int32_t>(int64_t{chunk} * parentCount / chunks);
  };
  RunParallel(chunks, [&](int chunk) {
    const int32_t begin = chunkBegin(chunk), end = chunkBegin(chunk + 1);
    found[chunk] = FindChildren(run, parents, begin, end, children + 4 * int64_t{begin});
  });

  // Close the gaps between the chunks; every chunk moves towards the front, so chunk order
  // keeps every part intact.
  int64_t total = 0;
  for (int chunk = 0; chunk < chunks; ++chunk) {
    const SphereRecord* from = children + 4 * int64_t{chunkBegin(chunk)};
    if (from != children + total) std::memmove(children + total, from, sizeof(SphereRecord) * found[chunk]);
    total += found[chunk];
  }
  run.childCount = static_cast<int32_t>(total);

  // Make room as appending one sphere after the other would: the same sequence of grows, and
  // when one fails, the children that fit are stored and the rest are lost.
  int64_t storable = total;
  bool outOfMemory = false;
  while (int64_t{spheres.sphereCapacity} - spheres.sphereCount < storable) {
    const int32_t capacity = spheres.sphereCapacity;
    if (!ReserveSpheres(spheres, 0) || spheres.sphereCapacity == capacity) {
      storable = int64_t{spheres.sphereCapacity} - spheres.sphereCount;
      outOfMemory = true;
    }
  }
  if (storable == 0) return outOfMemory ? 1 : 0;

  const int32_t first = spheres.sphereCount;
  ReserveGenerations(spheres, static_cast<int32_t>(first + storable));
  const auto stamp = static_cast<uint16_t>((generation / 256 % 256) * 256 + generation % 256);
  const int storeChunks = ChunkCount(run.threadCount, storable);
  RunParallel(storeChunks, [&](int chunk) {
    StoreChildren(spheres, children, static_cast<int32_t>(chunk * storable / storeChunks),
                  static_cast<int32_t>((chunk + 1) * storable / storeChunks), first, stamp);
  });
  spheres.sphereCount = static_cast<int32_t>(first + storable);
  return outOfMemory ? 1 : 0;
}

int32_t GenerationStep(CalculationRun& run, SphereList& spheres, CalculationObserver& observer,
                       int32_t generation) {
  const int32_t parentCount = run.recordCount;
  run.childCount = 0;
  const int parentSlot = NewestSlot(run.listPhase);
  run.listPhase = 3 - run.listPhase;
  const int childSlot = NewestSlot(run.listPhase);
  Allocator& allocator = *spheres.allocator;

  run.lists[childSlot] = static_cast<SphereRecord*>(
      allocator.Allocate(sizeof(SphereRecord) * 4 * static_cast<std::size_t>(parentCount),
                         MemoryUse::kGenerationList));
  if (run.lists[childSlot] &&
      ExpandGeneration(run, spheres, run.lists[childSlot], run.lists[parentSlot], parentCount,
                       generation) == 0) {
    allocator.Release(run.lists[parentSlot]);
    run.lists[parentSlot] = nullptr;
    run.recordCount = run.childCount;
    char text[96];
    std::snprintf(text, sizeof text, "iteration %d: %+d, now %d.", generation, run.childCount,
                  spheres.sphereCount);
    run.statusText = text;
    return run.childCount;
  }

  // Low-memory abort: the spheres stored so far stay; both lists go.
  observer.ShowStatus("low memory, aborted.");
  ReleaseGenerationLists(run, spheres);
  run.lowMemoryAbort = true;
  return 0;
}

void ReleaseGenerationLists(CalculationRun& run, SphereList& spheres) {
  for (SphereRecord*& list : run.lists) {
    if (list) spheres.allocator->Release(list);
    list = nullptr;
  }
}
