#pragma once
// An allocator that refuses on command: after a number of successful requests, or for every
// request above a given size (for generation lists a size of their own). Resizes count as
// requests. Only the uses whose failure a run survives are refused; the generation numbers
// always get their memory.

#include <cstddef>
#include <cstdint>

#include "packing/allocator.h"

class FailingAllocator final : public Allocator {
 public:
  int64_t successesLeft = INT64_MAX;    // requests that still succeed
  std::size_t largestBlock = SIZE_MAX;  // requests above this fail
  bool refuseLists = true;              // generation lists may be refused too
  std::size_t largestList = SIZE_MAX;   // generation-list requests above this fail
  int64_t failures = 0;
  int64_t liveBlocks = 0;

  void* Allocate(std::size_t bytes, MemoryUse use) override {
    if (!Grant(bytes, use)) return nullptr;
    void* block = SystemAllocator().Allocate(bytes, use);
    if (block) ++liveBlocks;
    return block;
  }
  void* Resize(void* block, std::size_t bytes, MemoryUse use) override {
    if (!Grant(bytes, use)) return nullptr;
    if (!block) ++liveBlocks;
    return SystemAllocator().Resize(block, bytes, use);
  }
  void ReleaseFront(void* block, std::size_t bytes) override {
    SystemAllocator().ReleaseFront(block, bytes);
  }
  void Release(void* block) override {
    if (block) --liveBlocks;
    SystemAllocator().Release(block);
  }

 private:
  bool Grant(std::size_t bytes, MemoryUse use) {
    if (use == MemoryUse::kGenerationNumbers) return true;
    if (use == MemoryUse::kGenerationList && bytes > largestList) {
      ++failures;
      return false;
    }
    if (use == MemoryUse::kGenerationList && !refuseLists) return true;
    if (successesLeft <= 0 || bytes > largestBlock) {
      ++failures;
      return false;
    }
    --successesLeft;
    return true;
  }
};
