#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/parallel.h"
#include "packing/calculation.h"
#include "packing/child_search.h"
#include "packing/child_store.h"

namespace {

// Below this many parents per thread the threads cost more than they save.
constexpr int32_t kMinParentsPerChunk = 8192;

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
  bool pipelined = true;  // batches are found and stored in one pass while room lasts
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
  SphereRecord* records = step.children + step.kept;
  const int chunks = ChunkCount(step.run.threadCount, count);
  RunParallel(chunks, [&](int chunk) {
    const auto from = static_cast<int32_t>(chunk * count / chunks);
    const auto to = static_cast<int32_t>((chunk + 1) * count / chunks);
    StoreChildren(spheres, records + from, to - from, first + from, GenerationStamp(generation),
                  step.run.storeColours, step.keepRecords ? records + from : nullptr,
                  step.run.fourAtOnce);
  });
  spheres.sphereCount = static_cast<int32_t>(first + count);
  spheres.version = NewSphereListVersion();
}

// Parents per block of a pipelined batch: the block's children, four per parent at most, stay in
// the caches of the thread that found them until it stores them, and the threads hand blocks on
// seldom enough for the handovers to cost little. Half as many took 2-3% longer over a deep run;
// twice as many were faster still, but their rooms of 1.5 MB a thread left a run under a 64 MB
// address-space limit with 41% fewer spheres.
constexpr int32_t kBlockParents = 8192;
constexpr std::size_t kBlockRoomBytes = sizeof(SphereRecord) * 4 * kBlockParents;

// The threads' rooms for a block's children, kept for the whole step.
struct BlockRooms {
  Allocator& allocator;
  std::vector<SphereRecord*> rooms;
  explicit BlockRooms(Allocator& source) : allocator(source) {}
  BlockRooms(const BlockRooms&) = delete;
  BlockRooms& operator=(const BlockRooms&) = delete;
  ~BlockRooms() {
    for (SphereRecord* room : rooms) allocator.Release(room);
  }
  // Rooms for `threads` threads, or false when they are not to be had.
  bool Reserve(int threads) {
    while (rooms.size() < static_cast<std::size_t>(threads)) {
      void* room = allocator.Allocate(kBlockRoomBytes, MemoryUse::kGenerationList);
      if (!room) return false;
      rooms.push_back(static_cast<SphereRecord*>(room));
    }
    return true;
  }
};

// Where the children of each block of a pipelined batch end, once the block is found: -1 before.
// A thread that must wait sleeps on a condition variable: std::atomic's own wait can miss its
// wake-up in a library without futexes, such as GCC 12's for mingw-w64.
class BlockEnds {
 public:
  explicit BlockEnds(int32_t blocks) : ends_(new std::atomic<int32_t>[blocks]) {
    for (int32_t b = 0; b < blocks; ++b) ends_[b].store(-1, std::memory_order_relaxed);
  }
  int32_t WaitFor(int32_t block) {
    const std::atomic<int32_t>& end = ends_[block];
    int32_t value = end.load(std::memory_order_acquire);
    if (value >= 0) return value;
    std::unique_lock<std::mutex> lock(mutex_);
    set_.wait(lock, [&] { return (value = end.load(std::memory_order_acquire)) >= 0; });
    return value;
  }
  void Set(int32_t block, int32_t value) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ends_[block].store(value, std::memory_order_release);
    }
    set_.notify_all();
  }

 private:
  std::unique_ptr<std::atomic<int32_t>[]> ends_;
  std::mutex mutex_;
  std::condition_variable set_;
};

// The batch of parents [begin, end) found and stored in one pass, when the sphere list, and the
// child list while records are kept, have room for four children per parent: each thread takes
// the next block of parents, finds its children in a room of its own, waits until the block
// before says where its children end, says where its own end, and stores them from there, as
// spheres and records. So the children go to memory once, in the order of the plain search, and
// the threads find one block while the other stores the one before. Returns how many children
// were stored, or -1 when the room is not to be had; the caller then takes the batch in two
// passes, with the room grown so far.
int64_t FindAndStoreBatch(Expansion& step, BlockRooms& rooms, const SphereRecord* parents,
                          int32_t begin, int32_t end, int32_t generation) {
  const int32_t count = end - begin;
  const int threads = ChunkCount(step.run.threadCount, count);
  const int64_t upTo = 4 * int64_t{count};
  if (step.keepRecords && !MakeRoomForChildren(step, count)) return -1;
  if (MakeRoomForSpheres(step.spheres, upTo) < upTo) return -1;
  if (!rooms.Reserve(threads)) return -1;

  SphereList& spheres = step.spheres;
  const int32_t first = spheres.sphereCount;
  SphereRecord* const records = step.keepRecords ? step.children + step.kept : nullptr;
  const int32_t blocks = (count + kBlockParents - 1) / kBlockParents;
  BlockEnds ends(blocks);
  std::atomic<int32_t> nextBlock{0};
  RunParallel(threads, [&](int thread) {
    SphereRecord* room = rooms.rooms[thread];
    for (int32_t b = nextBlock.fetch_add(1); b < blocks; b = nextBlock.fetch_add(1)) {
      const int32_t from = begin + b * kBlockParents;
      const int32_t found = FindChildren(
          step.run, parents, from, std::min(end, from + kBlockParents), kInversionShift, room);
      const int32_t start = b == 0 ? 0 : ends.WaitFor(b - 1);
      ends.Set(b, start + found);
      StoreChildren(spheres, room, found, first + start, GenerationStamp(generation),
                    step.run.storeColours, records ? records + start : nullptr,
                    step.run.fourAtOnce);
    }
  });
  const int32_t total = ends.WaitFor(blocks - 1);
  spheres.sphereCount = first + total;
  spheres.version = NewSphereListVersion();
  if (step.keepRecords) {
    step.kept += total;
    TrimChildren(step, step.kept);
  }
  return total;
}

}  // namespace

int32_t ExpandGeneration(CalculationRun& run, SphereList& spheres, int parentSlot, int childSlot,
                         int32_t generation) {
  SphereRecord* const parents = run.lists[parentSlot];
  const int32_t parentCount = run.recordCount;
  Allocator& allocator = *spheres.allocator;
  Expansion step{run, spheres, allocator, run.lists[childSlot]};
  BlockRooms rooms(allocator);
  step.keepRecords = generation != run.lastGeneration;
  run.childCount = 0;
  run.keptCount = 0;
  int64_t stored = 0;

  int32_t batch = kBatchParents;
  for (int32_t begin = 0; begin < parentCount;) {
    const int32_t end = begin + std::min(batch, parentCount - begin);
    if (step.pipelined) {
      const int64_t found = FindAndStoreBatch(step, rooms, parents, begin, end, generation);
      if (found >= 0) {
        stored += found;
        allocator.ReleaseFront(parents, sizeof(SphereRecord) * end);
        begin = end;
        continue;
      }
      step.pipelined = false;
    }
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

  TrimGenerations(spheres, spheres.sphereCount);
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
