#include "packing/allocator.h"

#include <cstdlib>

namespace {

class MallocAllocator final : public Allocator {
 public:
  void* Allocate(std::size_t bytes) override { return std::malloc(bytes == 0 ? 1 : bytes); }
  void* Resize(void* block, std::size_t bytes) override {
    return std::realloc(block, bytes == 0 ? 1 : bytes);
  }
  void Release(void* block) override { std::free(block); }
};

}  // namespace

Allocator& SystemAllocator() {
  static MallocAllocator allocator;
  return allocator;
}
