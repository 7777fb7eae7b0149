#include "packing/allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "packing/memory_room.h"
#elif defined(_WIN32)
#include <malloc.h>
#endif

namespace {

#if defined(__linux__)

// Blocks of this size and more live in their own mapping, so that they grow by remapping
// (realloc would copy hundreds of megabytes at every grow of the sphere arrays). Mappings are
// 2 MB aligned and, while memory lasts, 2 MB sized, and asked for transparent huge pages: that
// cuts the cost of first touch, which dominates the time of a deep run, to a fraction. When
// memory is short a mapping is sized to the page.
constexpr std::size_t kMappedBlock = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

// Every block starts with a header that says how it was obtained. Its 64 bytes keep the
// payload as aligned as malloc's own blocks, and a cache line ahead of a mapped block's payload.
struct BlockHeader {
  std::size_t mappedBytes;    // the mapping's length; 0 for a heap block
  std::size_t usedBytes;      // header and payload
  std::size_t releasedBytes;  // pages after the first given back by ReleaseFront
  unsigned char padding[64 - 3 * sizeof(std::size_t)];
};
static_assert(sizeof(BlockHeader) == 64);

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }
char* AlignUp(char* address, std::size_t unit) {
  return reinterpret_cast<char*>(RoundUp(reinterpret_cast<std::uintptr_t>(address), unit));
}

void* Payload(BlockHeader* header) { return header + 1; }
BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

// A 2 MB aligned range of `length` bytes mapped with `protection`, or nullptr. The alignment
// takes 2 MB more for a moment; when even that is not to be had, any placement will do.
char* MapRange(std::size_t length, int protection, int flags) {
  flags |= MAP_PRIVATE | MAP_ANONYMOUS;
  void* raw = mmap(nullptr, length + kHugePage, protection, flags, -1, 0);
  if (raw == MAP_FAILED) {
    raw = mmap(nullptr, length, protection, flags, -1, 0);
    return raw == MAP_FAILED ? nullptr : static_cast<char*>(raw);
  }
  char* base = static_cast<char*>(raw);
  char* aligned = AlignUp(base, kHugePage);
  if (aligned > base) munmap(base, aligned - base);
  char* end = base + length + kHugePage;
  if (aligned + length < end) munmap(aligned + length, end - (aligned + length));
  return aligned;
}

// Moves the mapping at `base` to a larger range of `length` bytes without copying a page, and
// returns its new start, or nullptr with the old mapping untouched.
char* GrowMapping(char* base, std::size_t oldLength, std::size_t length) {
  // In place, when the addresses above are free.
  void* moved = mremap(base, oldLength, length, 0);
  if (moved != MAP_FAILED) return static_cast<char*>(moved);
  // Into a fresh 2 MB aligned range, so that the huge pages stay whole. The range is only
  // address space until the pages move in; it costs the old length again for a moment.
  if (char* target = MapRange(length, PROT_NONE, MAP_NORESERVE)) {
    moved = mremap(base, oldLength, length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved != MAP_FAILED) return static_cast<char*>(moved);
    munmap(target, length);
  }
  // Wherever the kernel finds room: this costs only the growth against an address-space limit.
  moved = mremap(base, oldLength, length, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : static_cast<char*>(moved);
}

class SystemMemory final : public Allocator {
 public:
  explicit SystemMemory(int64_t (*readRoom)(int64_t)) : readRoom_(readRoom) {}

  void* Allocate(std::size_t bytes, MemoryUse) override {
    BlockHeader* header = bytes >= kMappedBlock ? MapBlock(bytes) : HeapBlock(bytes);
    return header ? Payload(header) : nullptr;
  }

  void* Resize(void* block, std::size_t bytes, MemoryUse use) override {
    if (!block) return Allocate(bytes, use);
    BlockHeader* header = HeaderOf(block);
    if (header->mappedBytes != 0) {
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

  void ReleaseFront(void* block, std::size_t bytes) override {
    if (!block) return;
    BlockHeader* header = HeaderOf(block);
    if (header->mappedBytes == 0) return;
    // Whole pages only, and never the header's.
    char* base = reinterpret_cast<char*>(header);
    const std::size_t end =
        std::min(sizeof(BlockHeader) + bytes, header->mappedBytes) / kPage * kPage;
    if (end <= kPage + header->releasedBytes) return;
    const std::size_t from = kPage + header->releasedBytes;
    if (munmap(base + from, end - from) != 0) return;
    header->releasedBytes = end - kPage;
    mappedBytes_ -= end - from;
  }

  void Release(void* block) override {
    if (!block) return;
    BlockHeader* header = HeaderOf(block);
    if (header->mappedBytes != 0) {
      mappedBytes_ -= header->mappedBytes - header->releasedBytes;
      char* base = reinterpret_cast<char*>(header);
      if (header->releasedBytes == 0) {
        munmap(base, header->mappedBytes);
      } else {
        // The range given back by ReleaseFront may hold someone else's mapping by now: only the
        // header's page and the tail are still this block's.
        const std::size_t tail = kPage + header->releasedBytes;
        if (tail < header->mappedBytes) munmap(base + tail, header->mappedBytes - tail);
        munmap(base, kPage);
      }
    } else {
      std::free(header);
    }
  }

 private:
  // Whether `growth` more bytes of mapping can be backed.
  bool HasRoom(std::size_t growth) const {
    return static_cast<int64_t>(growth) <= readRoom_(mappedBytes_.load());
  }

  BlockHeader* MapBlock(std::size_t bytes) {
    const std::size_t used = sizeof(BlockHeader) + bytes;
    char* base = nullptr;
    std::size_t length = 0;
    for (const std::size_t unit : {kHugePage, kPage}) {
      length = RoundUp(used, unit);
      if (HasRoom(length)) base = MapRange(length, PROT_READ | PROT_WRITE, 0);
      if (base) break;
    }
    if (!base) return nullptr;
    madvise(base, length, MADV_HUGEPAGE);
    mappedBytes_ += length;
    auto* header = reinterpret_cast<BlockHeader*>(base);
    header->mappedBytes = length;
    header->usedBytes = used;
    header->releasedBytes = 0;
    return header;
  }

  static BlockHeader* HeapBlock(std::size_t bytes) {
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (header) {
      header->mappedBytes = 0;
      header->usedBytes = sizeof(BlockHeader) + bytes;
      header->releasedBytes = 0;
    }
    return header;
  }

  BlockHeader* ResizeMapped(BlockHeader* header, std::size_t bytes) {
    if (header->releasedBytes != 0) return nullptr;
    const std::size_t used = sizeof(BlockHeader) + bytes;
    char* base = reinterpret_cast<char*>(header);
    const std::size_t mapped = header->mappedBytes;
    if (used <= mapped) {
      // Shrinking gives the pages and the addresses beyond the new end back to the system.
      const std::size_t length = RoundUp(used, kHugePage);
      if (length < mapped && munmap(base + length, mapped - length) == 0) {
        mappedBytes_ -= mapped - length;
        header->mappedBytes = length;
      }
      header->usedBytes = used;
      return header;
    }
    for (const std::size_t unit : {kHugePage, kPage}) {
      const std::size_t length = RoundUp(used, unit);
      if (!HasRoom(length - mapped)) continue;
      if (char* moved = GrowMapping(base, mapped, length)) {
        mappedBytes_ += length - mapped;
        auto* grown = reinterpret_cast<BlockHeader*>(moved);
        grown->mappedBytes = length;
        grown->usedBytes = used;
        return grown;
      }
    }
    return nullptr;
  }

  int64_t (*readRoom_)(int64_t mappedBytes);
  std::atomic<int64_t> mappedBytes_{0};  // of all live mapped blocks
};

// Reading the system takes some 70 microseconds, and a deep run grows its blocks hundreds of
// times, so a reading serves for a moment. Within it, what the allocator mapped since counts as
// taken, in memory and in address space alike; only the rest of the machine changes unseen.
int64_t SystemRoom(int64_t mappedBytes) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kMoment = std::chrono::milliseconds(20);
  static std::mutex mutex;
  static MemoryReadings readings;
  static int64_t mappedAtReading = 0;
  static Clock::time_point readAt;
  const std::lock_guard<std::mutex> lock(mutex);
  const Clock::time_point now = Clock::now();
  if (readAt == Clock::time_point() || now - readAt > kMoment) {
    readings = ReadMemoryReadings();
    mappedAtReading = mappedBytes;
    readAt = now;
  }
  MemoryReadings current = readings;
  const int64_t mappedSince = mappedBytes - mappedAtReading;
  if (current.addressUsed >= 0) current.addressUsed += mappedSince;
  if (current.dataUsed >= 0) current.dataUsed += mappedSince;
  return GrowthRoom(current, mappedBytes);
}

#else

class SystemMemory final : public Allocator {
 public:
  void* Allocate(std::size_t bytes, MemoryUse) override {
    return std::malloc(bytes == 0 ? 1 : bytes);
  }
  void* Resize(void* block, std::size_t bytes, MemoryUse use) override {
#if defined(_WIN32)
    // realloc copies a block that cannot grow where it lies, and a generation list grows by one
    // batch of parents at a time: it grows with room to spare, so that the copying stays in
    // proportion to the list instead of to its square. A request for less than half the block
    // is a real shrink.
    if (block && use == MemoryUse::kGenerationList && bytes > _msize(block) / 2) {
      if (bytes <= _msize(block)) return block;
      if (void* grown = std::realloc(block, bytes + bytes / 2)) return grown;
    }
#else
    (void)use;
#endif
    return std::realloc(block, bytes == 0 ? 1 : bytes);
  }
  void Release(void* block) override { std::free(block); }
};

#endif

}  // namespace

Allocator& SystemAllocator() {
#if defined(__linux__)
  static SystemMemory allocator(&SystemRoom);
#else
  static SystemMemory allocator;
#endif
  return allocator;
}

#if defined(__linux__)
std::unique_ptr<Allocator> MakeSystemAllocator(int64_t (*readRoom)(int64_t mappedBytes)) {
  return std::make_unique<SystemMemory>(readRoom);
}
#endif
