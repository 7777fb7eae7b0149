#pragma once
// How much more memory the process can take before memory really runs out: the machine's
// physical memory with its other load, every memory cgroup around the process, and the
// process's own address-space and data limits. The system allocator asks before a block's
// mapping grows, so that a shortage becomes a refused request instead of the kernel's
// out-of-memory killer; see packing/allocator.h.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int64_t kUnknownBytes = -1;

// One memory cgroup around the process that has a limit.
struct CgroupMemory {
  int64_t limit = 0;
  int64_t used = 0;  // without the file cache the kernel can drop
};

// What the system says at one moment; every figure in bytes, kUnknownBytes when not known (or
// unlimited).
struct MemoryReadings {
  int64_t available = kUnknownBytes;  // MemAvailable: what can be had without swapping
  int64_t total = kUnknownBytes;      // MemTotal
  static constexpr int kMaxCgroups = 16;
  CgroupMemory cgroups[kMaxCgroups];
  int cgroupCount = 0;
  int64_t addressLimit = kUnknownBytes;       // RLIMIT_AS
  int64_t addressUsed = kUnknownBytes;        // VmSize
  int64_t dataLimit = kUnknownBytes;          // RLIMIT_DATA
  int64_t dataUsed = kUnknownBytes;           // VmData
  int64_t residentAnonymous = kUnknownBytes;  // RssAnon: anonymous pages actually in memory
};

// The memory left untouched for the rest of the machine or cgroup, and for what the process
// takes outside the allocator (page tables, buffers of the files it writes).
int64_t CommitSpare(int64_t limit);
// The address space left for thread stacks and small heap blocks.
inline constexpr int64_t kAddressSpare = int64_t{4} << 20;

// How many more bytes the allocator may map. `mappedBytes` are its blocks' mappings: the part
// of them not yet touched (mapped minus resident) will take memory later, so it counts as
// taken already. Never negative.
int64_t GrowthRoom(const MemoryReadings& readings, int64_t mappedBytes);

// The readings of this moment. Only Linux is read; elsewhere everything is unknown.
MemoryReadings ReadMemoryReadings();

// "Field:   1234 kB" in /proc/meminfo or /proc/self/status, in bytes; kUnknownBytes if absent.
int64_t KilobyteField(std::string_view text, std::string_view field);
// "field 1234" in a cgroup's memory.stat; kUnknownBytes if absent.
int64_t StatField(std::string_view text, std::string_view field);
// A cgroup limit file: a number, or "max" (cgroup v2) or a value near 2^63 (v1) for none.
int64_t CgroupLimit(std::string_view text);

// A memory cgroup's directory; cgroup v2 names its files differently from v1.
struct CgroupDirectory {
  std::string path;
  bool v2 = false;
};

// The directories of the memory cgroups around the process, innermost first, found from the
// texts of /proc/self/cgroup and /proc/self/mountinfo: the process's own cgroup and each one
// above it up to the hierarchy's mount point, for cgroup v2 and for the v1 memory controller.
std::vector<CgroupDirectory> CgroupDirectories(std::string_view cgroups, std::string_view mounts);
