#include "packing/allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "packing/memory_room.h"
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SFERION_SANITIZED 1
#endif

namespace {

constexpr std::size_t kMB = std::size_t{1} << 20;

void Fill(void* block, std::size_t bytes, uint32_t seed) {
  auto* words = static_cast<uint32_t*>(block);
  for (std::size_t i = 0; i < bytes / 4; ++i) words[i] = seed + static_cast<uint32_t>(i);
}

// The index of the first word that does not hold its pattern, or -1.
int64_t FirstWrongWord(const void* block, std::size_t bytes, uint32_t seed) {
  const auto* words = static_cast<const uint32_t*>(block);
  for (std::size_t i = 0; i < bytes / 4; ++i) {
    if (words[i] != seed + static_cast<uint32_t>(i)) return static_cast<int64_t>(i);
  }
  return -1;
}

#if defined(__linux__)

// A machine with `budget` bytes for the allocator's mappings; remembers what it was asked.
int64_t budget = 0;
int64_t lastMapped = 0;
int64_t BudgetRoom(int64_t mappedBytes) {
  lastMapped = mappedBytes;
  return budget - mappedBytes;
}

#endif

}  // namespace

TEST(Allocator, BlocksKeepTheirContentsThroughGrowingAndShrinking) {
  // Through the heap, into a mapping, moved to ever larger mappings, and back down.
  Allocator& allocator = SystemAllocator();
  std::size_t size = 1000;
  void* block = allocator.Allocate(size, MemoryUse::kSphereArrays);
  ASSERT_NE(nullptr, block);
  Fill(block, size, 7);
  for (const std::size_t next : {std::size_t{600000}, 3 * kMB, 3 * kMB + 5, 37 * kMB, 101 * kMB,
                                 5 * kMB, std::size_t{200000}}) {
    void* resized = allocator.Resize(block, next, MemoryUse::kSphereArrays);
    ASSERT_NE(nullptr, resized) << next;
    block = resized;
    const std::size_t kept = std::min(size, next);
    EXPECT_EQ(-1, FirstWrongWord(block, kept, 7)) << size << " -> " << next;
    Fill(block, next, 7);
    size = next;
  }
  allocator.Release(block);
}

#if defined(__linux__)

TEST(Allocator, GrowthBeyondTheRoomIsRefusedAndTheBlockStays) {
  budget = 23 * kMB + kMB / 2;
  const std::unique_ptr<Allocator> allocator = MakeSystemAllocator(&BudgetRoom);
  void* block = allocator->Allocate(8 * kMB, MemoryUse::kGenerationList);  // maps 10 MB
  ASSERT_NE(nullptr, block);
  Fill(block, 8 * kMB, 3);

  EXPECT_EQ(nullptr, allocator->Resize(block, 30 * kMB, MemoryUse::kGenerationList));
  EXPECT_EQ(-1, FirstWrongWord(block, 8 * kMB, 3));
  EXPECT_EQ(nullptr, allocator->Allocate(17 * kMB, MemoryUse::kGenerationList))
      << "the first block's mapping counts against the room";

  void* grown = allocator->Resize(block, 20 * kMB, MemoryUse::kGenerationList);  // maps 22 MB
  ASSERT_NE(nullptr, grown);
  EXPECT_EQ(-1, FirstWrongWord(grown, 8 * kMB, 3));
  // 1.5 MB left: too little for a 2 MB step, enough for a mapping sized to the page.
  void* last = allocator->Allocate(kMB + 65536, MemoryUse::kGenerationList);
  ASSERT_NE(nullptr, last);
  Fill(last, kMB + 65536, 9);
  EXPECT_EQ(-1, FirstWrongWord(grown, 8 * kMB, 3));

  allocator->Release(grown);
  allocator->Release(last);
  allocator->Release(allocator->Allocate(kMB, MemoryUse::kGenerationList));  // reads the room
  EXPECT_EQ(0, lastMapped) << "released mappings no longer count";
}

TEST(Allocator, ReleasingTheFrontGivesItsPagesBack) {
  budget = int64_t{1} << 40;
  const std::unique_ptr<Allocator> allocator = MakeSystemAllocator(&BudgetRoom);
  auto mappedNow = [&] {
    allocator->Release(allocator->Allocate(kMB, MemoryUse::kGenerationList));
    return lastMapped;
  };
  void* block = allocator->Allocate(32 * kMB, MemoryUse::kGenerationList);
  ASSERT_NE(nullptr, block);
  Fill(block, 32 * kMB, 5);
  const int64_t before = mappedNow();
  allocator->ReleaseFront(block, 20 * kMB);
  allocator->ReleaseFront(block, 10 * kMB);  // less than before: nothing more to give

  // Whole pages go, all but the header's; the rest is still there.
  EXPECT_EQ(static_cast<int64_t>(20 * kMB - 4096), before - mappedNow());
  const auto* rest = static_cast<const char*>(block) + 20 * kMB;
  EXPECT_EQ(-1, FirstWrongWord(rest, 12 * kMB, 5 + static_cast<uint32_t>(20 * kMB / 4)));
  EXPECT_EQ(nullptr, allocator->Resize(block, 40 * kMB, MemoryUse::kGenerationList));

  // The pages given back may be mapped anew by anyone; releasing the block leaves them be.
  const auto hole = (reinterpret_cast<std::uintptr_t>(block) + kMB) / 4096 * 4096;
  void* newcomer = mmap(reinterpret_cast<void*>(hole), 4096, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_NE(MAP_FAILED, newcomer);
  allocator->Release(block);
  EXPECT_EQ(0, mappedNow());
  unsigned char resident = 0;
  EXPECT_EQ(0, mincore(newcomer, 4096, &resident)) << "the newcomer's page was unmapped";
  munmap(newcomer, 4096);
}

#if !defined(SFERION_SANITIZED)
// Under a real address-space limit, one block grows until the limit is nearly used up: nothing
// is reserved ahead, the refusal is a null result, and small heap blocks can still be had.
// Runs in a child process, whose limit cannot hurt the test program. (Sanitizers reserve
// terabytes of address space, so no limit can be set under them.)
TEST(Allocator, GrowsUntilAnAddressSpaceLimitIsNearlyUsedUp) {
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    const int64_t used = ReadMemoryReadings().addressUsed;
    if (used <= 0) _exit(10);
    constexpr int64_t kRoom = 256 * int64_t{kMB};
    const rlimit limit{static_cast<rlim_t>(used + kRoom), static_cast<rlim_t>(used + kRoom)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
    Allocator& allocator = SystemAllocator();
    std::size_t size = 4 * kMB;
    void* block = allocator.Allocate(size, MemoryUse::kSphereArrays);
    if (!block) _exit(12);
    Fill(block, size, 1);
    while (void* grown = allocator.Resize(block, size + 3 * kMB, MemoryUse::kSphereArrays)) {
      block = grown;
      Fill(static_cast<char*>(block) + size, 3 * kMB, 1 + static_cast<uint32_t>(size / 4));
      size += 3 * kMB;
    }
    if (FirstWrongWord(block, size, 1) != -1) _exit(13);
    if (static_cast<int64_t>(size) < kRoom * 85 / 100) _exit(14);
    void* small = std::malloc(256 * 1024);
    if (!small) _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed";
  EXPECT_EQ(0, WEXITSTATUS(status))
      << "10-11: set-up, 12: first block, 13: contents, 14: less than 85% used, 15: no heap left";
}
#endif

#endif
