#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/parallel.h"
#include "packing/calculation.h"
#include "packing/child_search.h"

namespace {

// Below this many parents per thread the threads cost more than they save.
constexpr int32_t kMinParentsPerChunk = 8192;

// While children wait to be stored, their record carries the producing inversion in the bits
// above the root.
constexpr int kInversionShift = 8;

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

// A step works through its parents in batches. The child list then needs room for four
// children per parent of the batch in hand only (a generation of millions of parents has far
// fewer than four children each), and only while the batch's children are being found; the
// parents done give their memory back as the step goes on. A batch is large enough for every
// thread to have its chunks and for the threads to be started seldom.
constexpr int32_t kBatchParents = 1 << 19;
// When memory runs short the batches shrink down to this, so that the room for their children
// stays small.
constexpr int32_t kShortBatchParents = 1 << 13;

// One generation step on its way through the parents.
struct Expansion {
  CalculationRun& run;
  SphereList& spheres;
  Allocator& allocator;
  SphereRecord*& children;    // the run's child list
  int64_t childCapacity = 0;  // records the child list has room for
  int64_t kept = 0;           // children kept as the parents of the next generation
  bool keepRecords = true;    // false when this generation is the last, known or short of memory
  bool shortOfMemory = false;
};

// Room in the child list for the children of `parents` parents after the records kept.
bool MakeRoomForChildren(Expansion& step, int32_t parents) {
  const int64_t needed = step.kept + 4 * int64_t{parents};
  if (needed <= step.childCapacity) return true;
  void* block = step.allocator.Resize(step.children, sizeof(SphereRecord) * needed,
                                      MemoryUse::kGenerationList);
  if (!block) return false;
  step.children = static_cast<SphereRecord*>(block);
  step.childCapacity = needed;
  return true;
}

// Gives back the child list's room beyond its first `records` records.
void TrimChildren(Expansion& step, int64_t records) {
  if (!step.children || records >= step.childCapacity) return;
  if (void* block = step.allocator.Resize(step.children, sizeof(SphereRecord) * records,
                                          MemoryUse::kGenerationList)) {
    step.children = static_cast<SphereRecord*>(block);
    step.childCapacity = records;
  }
}

// Finds the children of parents [begin, end), in order, behind the records kept. Each chunk
// of parents writes into its own part (room for four children per parent); the parts then
// close up, every one moving towards the front, so chunk order keeps every part intact.
int64_t FindBatch(Expansion& step, const SphereRecord* parents, int32_t begin, int32_t end) {
  SphereRecord* out = step.children + step.kept;
  const int32_t count = end - begin;
  const int chunks = ChunkCount(step.run.threadCount, count);
  std::vector<int32_t> found(chunks);
  auto chunkBegin = [&](int chunk) {
    return begin + static_cast<int32_t>(int64_t{chunk} * count / chunks);
  };
  RunParallel(chunks, [&](int chunk) {
    const int32_t from = chunkBegin(chunk);
    found[chunk] = FindChildren(step.run, parents, from, chunkBegin(chunk + 1), kInversionShift,
                                out + 4 * int64_t{from - begin});
  });
  int64_t total = 0;
  for (int chunk = 0; chunk < chunks; ++chunk) {
    const SphereRecord* from = out + 4 * int64_t{chunkBegin(chunk) - begin};
    if (from != out + total) std::memmove(out + total, from, sizeof(SphereRecord) * found[chunk]);
    total += found[chunk];
  }
  return total;
}

// Grows the generation numbers and the sphere list for `wanted` more spheres, with the same
// sequence of grows as appending them one by one; returns how many fit.
int64_t MakeRoomForSpheres(SphereList& spheres, int64_t wanted) {
  const int64_t first = spheres.sphereCount;
  wanted = std::min<int64_t>(wanted, INT32_MAX - first);
  if (wanted == 0) return 0;
  // The generation numbers first: they are small, and no sphere is stored without one.
  if (!ReserveGenerations(spheres, static_cast<int32_t>(first + wanted))) {
    wanted = std::max<int64_t>(0, spheres.generationCapacity - first);
  }
  while (int64_t{spheres.sphereCapacity} - first < wanted) {
    const int32_t capacity = spheres.sphereCapacity;
    if (!ReserveSpheres(spheres, 0) || spheres.sphereCapacity == capacity) {
      wanted = int64_t{spheres.sphereCapacity} - first;
    }
  }
  return wanted;
}

// Memory ran short: this generation becomes the last, and the records kept for the next one
// are given up to make room for more of this one's spheres. The `inHand` records of the
// batch being stored move to the front.
void GiveUpRecords(Expansion& step, int64_t inHand) {
  if (inHand > 0 && step.kept > 0) {
    std::memmove(step.children, step.children + step.kept, sizeof(SphereRecord) * inHand);
  }
  step.kept = 0;
  step.keepRecords = false;
  step.shortOfMemory = true;
  TrimChildren(step, inHand);
}

void StoreBatch(Expansion& step, int64_t count, int32_t generation) {
  if (count == 0) return;
  SphereList& spheres = step.spheres;
  const int32_t first = spheres.sphereCount;
  const auto stamp = static_cast<uint16_t>((generation / 256 % 256) * 256 + generation % 256);
  SphereRecord* records = step.children + step.kept;
  const int chunks = ChunkCount(step.run.threadCount, count);
  RunParallel(chunks, [&](int chunk) {
    StoreChildren(spheres, records, static_cast<int32_t>(chunk * count / chunks),
                  static_cast<int32_t>((chunk + 1) * count / chunks), first, stamp);
  });
  spheres.sphereCount = static_cast<int32_t>(first + count);
  spheres.version = NewSphereListVersion();
}

}  // namespace

int32_t ExpandGeneration(CalculationRun& run, SphereList& spheres, int parentSlot, int childSlot,
                         int32_t generation) {
  SphereRecord* const parents = run.lists[parentSlot];
  const int32_t parentCount = run.recordCount;
  Allocator& allocator = *spheres.allocator;
  Expansion step{run, spheres, allocator, run.lists[childSlot]};
  step.keepRecords = generation != run.lastGeneration;
  run.childCount = 0;
  run.keptCount = 0;
  int64_t stored = 0;

  int32_t batch = kBatchParents;
  for (int32_t begin = 0; begin < parentCount;) {
    const int32_t end = begin + std::min(batch, parentCount - begin);
    // Short of room for the batch's children: smaller batches first, then the records.
    if (!MakeRoomForChildren(step, end - begin)) {
      if (batch > kShortBatchParents) {
        batch /= 2;
      } else if (step.keepRecords) {
        GiveUpRecords(step, 0);
      } else {
        step.shortOfMemory = true;
        break;
      }
      continue;
    }
    const int64_t found = FindBatch(step, parents, begin, end);
    // The room the search needed goes back before the sphere list grows.
    TrimChildren(step, step.kept + found);
    int64_t storable = MakeRoomForSpheres(spheres, found);
    if (storable < found && step.keepRecords) {
      GiveUpRecords(step, found);
      batch = kShortBatchParents;
      storable = MakeRoomForSpheres(spheres, found);
    }
    StoreBatch(step, storable, generation);
    stored += storable;
    if (step.keepRecords) step.kept += found;
    allocator.ReleaseFront(parents, sizeof(SphereRecord) * end);
    if (storable < found) {
      step.shortOfMemory = true;
      break;
    }
    begin = end;
  }

  if (step.shortOfMemory) return 1;
  run.childCount = static_cast<int32_t>(stored);
  run.keptCount = static_cast<int32_t>(step.kept);
  return 0;
}

int32_t GenerationStep(CalculationRun& run, SphereList& spheres, CalculationObserver& observer,
                       int32_t generation) {
  const int parentSlot = NewestSlot(run.listPhase);
  run.listPhase = 3 - run.listPhase;
  const int childSlot = NewestSlot(run.listPhase);
  Allocator& allocator = *spheres.allocator;

  if (ExpandGeneration(run, spheres, parentSlot, childSlot, generation) == 0) {
    allocator.Release(run.lists[parentSlot]);
    run.lists[parentSlot] = nullptr;
    run.recordCount = run.keptCount;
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
