#pragma once
// The one door through which the sphere list and the generation lists take memory, so that a
// test can make any allocation fail and watch the run end as a low-memory abort.
//
// When memory runs out. A run must end in its orderly low-memory abort when memory really runs
// out, and only then, so the system allocator has to see the shortage as a refused request.
// On Linux (SystemAllocator, blocks of 1 MB and more):
// - An address-space or data limit (RLIMIT_AS, RLIMIT_DATA) counts every mapping when it is
//   made, touched or not. So a block maps what it holds, rounded to 2 MB, and nothing ahead:
//   growth moves the block's page tables to a larger range (mremap), which costs no copy and
//   no second reservation. Growth that would leave less than a few megabytes of the limit for
//   thread stacks and small heap blocks is refused.
// - Physical memory and memory cgroups are taken page by page when a page is first touched.
//   When none is left the kernel fails no call: its out-of-memory killer ends a process,
//   usually this one. Committing pages up front (MAP_POPULATE, MADV_POPULATE_WRITE) runs into
//   the same killer. So before a mapping grows the allocator compares the growth with the room
//   left (packing/memory_room.h): what the kernel says is available without swapping, and the
//   limit less the usage of every memory cgroup around the process (cache it can drop not
//   counted as used), each less a spare for the rest of the machine and the program, and less
//   the pages of its own blocks that are mapped but not touched yet. "Memory really runs out"
//   thus means: the next block would push the machine into swapping or the cgroup into its
//   killer.
// - Strict overcommit (vm.overcommit_memory = 2) refuses the mapping itself; mappings are
//   accounted (no MAP_NORESERVE), so that refusal comes in time.
// Smaller blocks come from malloc, which returns null under the limits above; they are small
// enough not to matter for the rest. Elsewhere the allocator is malloc, realloc and free, with
// room to spare when a generation list grows on Windows, where realloc copies.

#include <cstddef>
#include <cstdint>
#include <memory>

// What a block is for. Running out of memory for the sphere arrays or a generation list ends a
// run in an orderly abort; for the generation numbers it is fatal except where a generation
// step grows them.
enum class MemoryUse { kSphereArrays, kGenerationNumbers, kGenerationList };

class Allocator {
 public:
  virtual ~Allocator() = default;
  // nullptr when the memory cannot be had.
  virtual void* Allocate(std::size_t bytes, MemoryUse use) = 0;
  // Grows or shrinks a block, keeping its contents up to the smaller size. On failure returns
  // nullptr and the old block stays valid.
  virtual void* Resize(void* block, std::size_t bytes, MemoryUse use) = 0;
  // The first `bytes` of the block are not read again, and their memory may go back to the
  // system at once. Such a block can only be released, never resized.
  virtual void ReleaseFront(void* /*block*/, std::size_t /*bytes*/) {}
  virtual void Release(void* block) = 0;
};

// Large blocks are resized by remapping pages, so the list's linear growth does not copy the
// spheres every time.
Allocator& SystemAllocator();

#if defined(__linux__)
// The system allocator with the room it may still map read from `readRoom` (given the bytes its
// blocks map now) instead of from the system, so that a test can set how much memory is left.
std::unique_ptr<Allocator> MakeSystemAllocator(int64_t (*readRoom)(int64_t mappedBytes));
#endif
