#pragma once
// The one door through which the sphere list and the generation lists take memory, so that a
// test can make any allocation fail and watch the run end as a low-memory abort.

#include <cstddef>

// What a block is for. Running out of memory for the sphere arrays or a generation list ends a
// run in an orderly abort; for the generation numbers it is fatal.
enum class MemoryUse { kSphereArrays, kGenerationNumbers, kGenerationList };

class Allocator {
 public:
  virtual ~Allocator() = default;
  // nullptr when the memory cannot be had.
  virtual void* Allocate(std::size_t bytes, MemoryUse use) = 0;
  // Grows or shrinks a block, keeping its contents up to the smaller size. On failure returns
  // nullptr and the old block stays valid.
  virtual void* Resize(void* block, std::size_t bytes, MemoryUse use) = 0;
  virtual void Release(void* block) = 0;
};

// malloc, realloc and free. Large blocks are resized by remapping pages, so the list's linear
// growth does not copy the spheres every time.
Allocator& SystemAllocator();
