#include "packing/allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>

#include <algorithm>
#endif

namespace {

#if defined(__linux__)

// Blocks of this size and more live in their own mapping, reserved with room to grow: the
// sphere arrays grow in place (realloc would copy hundreds of megabytes at every grow), and
// 2 MB alignment with transparent huge pages cuts the cost of first touch, which dominates
// the time of a deep run, to a fraction.
constexpr std::size_t kMappedBlock = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Every block starts with a header that says how it was obtained. Its 64 bytes keep the
// payload as aligned as malloc's own blocks, and a cache line ahead of a mapped block's payload.
struct BlockHeader {
  std::size_t reservedBytes;  // 0 for a heap block
  std::size_t usedBytes;      // header and payload
  unsigned char padding[64 - 2 * sizeof(std::size_t)];
};
static_assert(sizeof(BlockHeader) == 64);

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

void* Payload(BlockHeader* header) { return header + 1; }
BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

// Reserves address space for a block of `bytes` and four times as much growth, 2 MB aligned.
// Pages cost memory only once they are touched.
char* Reserve(std::size_t bytes, std::size_t& reserved) {
  reserved = RoundUp(4 * (sizeof(BlockHeader) + bytes), kHugePage);
  const std::size_t span = reserved + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  char* base = static_cast<char*>(raw);
  char* aligned = reinterpret_cast<char*>(RoundUp(reinterpret_cast<std::uintptr_t>(base), kHugePage));
  if (aligned > base) munmap(base, aligned - base);
  if (aligned + reserved < base + span) munmap(aligned + reserved, base + span - (aligned + reserved));
  madvise(aligned, reserved, MADV_HUGEPAGE);
  return aligned;
}

BlockHeader* MapBlock(std::size_t bytes) {
  std::size_t reserved = 0;
  char* base = Reserve(bytes, reserved);
  if (!base) return nullptr;
  auto* header = reinterpret_cast<BlockHeader*>(base);
  header->reservedBytes = reserved;
  header->usedBytes = sizeof(BlockHeader) + bytes;
  return header;
}

BlockHeader* HeapBlock(std::size_t bytes) {
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (header) {
    header->reservedBytes = 0;
    header->usedBytes = sizeof(BlockHeader) + bytes;
  }
  return header;
}

BlockHeader* ResizeMapped(BlockHeader* header, std::size_t bytes) {
  const std::size_t used = sizeof(BlockHeader) + bytes;
  char* base = reinterpret_cast<char*>(header);
  if (used <= header->reservedBytes) {
    // Shrinking gives the pages beyond the new end back to the system.
    const std::size_t keep = RoundUp(used, 4096);
    const std::size_t touched = RoundUp(header->usedBytes, 4096);
    if (touched > keep) madvise(base + keep, touched - keep, MADV_DONTNEED);
    header->usedBytes = used;
    return header;
  }
  // Out of room: move the pages into a larger reservation; nothing is copied.
  std::size_t reserved = 0;
  char* target = Reserve(bytes, reserved);
  if (!target) return nullptr;
  void* moved = mremap(base, header->reservedBytes, header->reservedBytes,
                       MREMAP_MAYMOVE | MREMAP_FIXED, target);
  if (moved == MAP_FAILED) {
    munmap(target, reserved);
    return nullptr;
  }
  auto* grown = static_cast<BlockHeader*>(moved);
  grown->reservedBytes = reserved;
  grown->usedBytes = used;
  return grown;
}

class SystemMemory final : public Allocator {
 public:
  void* Allocate(std::size_t bytes, MemoryUse) override {
    BlockHeader* header = bytes >= kMappedBlock ? MapBlock(bytes) : HeapBlock(bytes);
    return header ? Payload(header) : nullptr;
  }

  void* Resize(void* block, std::size_t bytes, MemoryUse use) override {
    if (!block) return Allocate(bytes, use);
    BlockHeader* header = HeaderOf(block);
    if (header->reservedBytes != 0) {
      BlockHeader* resized = ResizeMapped(header, bytes);
      return resized ? Payload(resized) : nullptr;
    }
    if (bytes < kMappedBlock) {
      auto* grown = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + bytes));
      if (!grown) return nullptr;
      grown->usedBytes = sizeof(BlockHeader) + bytes;
      return Payload(grown);
    }
    // A heap block that outgrows the heap moves into a mapping once.
    BlockHeader* mapped = MapBlock(bytes);
    if (!mapped) return nullptr;
    std::memcpy(Payload(mapped), block, std::min(bytes, header->usedBytes - sizeof(BlockHeader)));
    std::free(header);
    return Payload(mapped);
  }

  void Release(void* block) override {
    if (!block) return;
    BlockHeader* header = HeaderOf(block);
    if (header->reservedBytes != 0) {
      munmap(header, header->reservedBytes);
    } else {
      std::free(header);
    }
  }
};

#else

class SystemMemory final : public Allocator {
 public:
  void* Allocate(std::size_t bytes, MemoryUse) override {
    return std::malloc(bytes == 0 ? 1 : bytes);
  }
  void* Resize(void* block, std::size_t bytes, MemoryUse) override {
    return std::realloc(block, bytes == 0 ? 1 : bytes);
  }
  void Release(void* block) override { std::free(block); }
};

#endif

}  // namespace

Allocator& SystemAllocator() {
  static SystemMemory allocator;
  return allocator;
}
