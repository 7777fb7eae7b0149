/*
 * Checks how the bytes a process may still grow by are worked out: fields are parsed from memory
 * and cgroup text, cgroup directories are found, and the readings are reduced to the tightest
 * limit. The parsing and arithmetic tests use literal text and readings filled in by hand, so
 * their results don't depend on the machine. Only the last test reads the live system, and it
 * checks plausibility rather than exact values.
 */
#include "packing/memory_room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The 64-bit type matters: 16384 * kMB is 2^34, too large for 32 bits.
constexpr int64_t kMB = int64_t{1} << 20;

// Keeps the order of the directories, so the comparisons also check that the innermost cgroup
// comes first and the mount point last.
std::vector<std::string> Paths(const std::vector<CgroupDirectory>& directories, bool v2) {
  std::vector<std::string> paths;
  for (const CgroupDirectory& directory : directories) {
    if (directory.v2 == v2) paths.push_back(directory.path);
  }
  return paths;
}

}  // namespace

TEST(MemoryRoom, ReadsTheFieldsItNeeds) {
  const std::string meminfo =
      "MemTotal:       24682752 kB\n"
      "MemFree:        22261020 kB\n"
      "MemAvailableX:  1 kB\n"
      "MemAvailable:   23709472 kB\n";
  // MemAvailableX stands first in the text, so matching a mere prefix would return 1 kB here.
  EXPECT_EQ(int64_t{23709472} * 1024, KilobyteField(meminfo, "MemAvailable"));
  EXPECT_EQ(int64_t{24682752} * 1024, KilobyteField(meminfo, "MemTotal"));
  EXPECT_EQ(kUnknownBytes, KilobyteField(meminfo, "SwapFree"));
  // A field without a number counts as unknown, not as zero, which would read as a real amount.
  EXPECT_EQ(kUnknownBytes, KilobyteField("VmSize:\n", "VmSize"));

  const std::string stat = "inactive_anon 5\ntotal_inactive_file 700\ninactive_file 300\n";
  // The name must match whole: total_inactive_file comes earlier and ends in the same words, so a
  // substring search would give 700.
  EXPECT_EQ(300, StatField(stat, "inactive_file"));
  EXPECT_EQ(700, StatField(stat, "total_inactive_file"));
  EXPECT_EQ(kUnknownBytes, StatField(stat, "active_file"));

  EXPECT_EQ(268435456, CgroupLimit("268435456\n"));
  EXPECT_EQ(kUnknownBytes, CgroupLimit("max\n"));                  // v2: no limit
  EXPECT_EQ(kUnknownBytes, CgroupLimit("9223372036854771712\n"));  // v1: no limit
  EXPECT_EQ(kUnknownBytes, CgroupLimit(""));
}

TEST(MemoryRoom, FindsTheCgroupsAroundTheProcess) {
  struct Case {
    const char* what;
    std::string cgroups, mounts;
    std::vector<std::string> v1, v2;
  } cases[] = {
      {"v1 memory controller beside an empty v2 hierarchy",
       "9:name=systemd:/\n4:memory:/jobs/a7\n3:cpuset:/\n0::/\n",
       "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
       "34 31 0:31 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
       "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
       "41 31 0:37 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
       {"/sys/fs/cgroup/memory/jobs/a7", "/sys/fs/cgroup/memory/jobs", "/sys/fs/cgroup/memory"},
       {"/sys/fs/cgroup/unified"}},
      {"v2 only, with optional mount fields",
       "0::/user.slice/session-4.scope\n",
       "25 1 0:22 / /sys/fs/cgroup rw,nosuid shared:9 master:2 - cgroup2 cgroup2 rw,nsdelegate\n",
       {},
       {"/sys/fs/cgroup/user.slice/session-4.scope", "/sys/fs/cgroup/user.slice",
        "/sys/fs/cgroup"}},
      {"a container that sees only its own part of the hierarchy",
       "5:cpu,memory:/docker/f00d\n",
       "600 590 0:40 /docker/f00d /sys/fs/cgroup/memory ro - cgroup cgroup rw,cpu,memory\n",
       {"/sys/fs/cgroup/memory"},
       {}},
      {"no memory controller mounted",
       "4:memory:/a\n",
       "34 31 0:31 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n",
       {},
       {}},
  };
  for (const Case& c : cases) {
    // Each cgroup path is joined to its mount point after the mount's root is removed, and the
    // parents follow because their limits bind too. In the container case path and root are both
    // /docker/f00d, which leaves just the mount point.
    const std::vector<CgroupDirectory> found = CgroupDirectories(c.cgroups, c.mounts);
    EXPECT_EQ(c.v1, Paths(found, false)) << c.what;
    EXPECT_EQ(c.v2, Paths(found, true)) << c.what;
  }
}

TEST(MemoryRoom, RoomIsTheTightestLimitLessItsSpare) {
  auto room = [](MemoryReadings r, int64_t mapped) { return GrowthRoom(r, mapped); };
  MemoryReadings none;
  EXPECT_EQ(INT64_MAX, room(none, 0)) << "nothing known, nothing limits";

  // The machine: what is available, less the spare, less the mapped pages not yet touched.
  MemoryReadings machine;
  machine.total = 16384 * kMB;
  machine.available = 1000 * kMB;
  machine.residentAnonymous = 300 * kMB;
  EXPECT_EQ(1000 * kMB - 64 * kMB, room(machine, 300 * kMB));
  // Of 500 MB mapped, 300 are resident; the other 200 will still draw on available memory once
  // touched, leaving 1000 - 64 - 200 = 736 MB.
  EXPECT_EQ(1000 * kMB - 64 * kMB - 200 * kMB, room(machine, 500 * kMB));
  EXPECT_EQ(0, room(machine, 2000 * kMB)) << "never negative";

  // The tightest of the cgroups counts, each with a spare of its own size.
  MemoryReadings cgroups = machine;
  cgroups.cgroups[0] = {512 * kMB, 200 * kMB};
  cgroups.cgroups[1] = {1024 * kMB, 700 * kMB};
  cgroups.cgroupCount = 2;
  // The second cgroup leaves 1024 - 700 - 32 = 292 MB and the first 512 - 200 - 16 = 296, so the
  // larger limit is the tighter one. With 500 MB used below, the second leaves 492 and the first
  // decides.
  EXPECT_EQ(1024 * kMB - 700 * kMB - 32 * kMB, room(cgroups, 300 * kMB));
  cgroups.cgroups[1].used = 500 * kMB;
  EXPECT_EQ(512 * kMB - 200 * kMB - 16 * kMB, room(cgroups, 300 * kMB));

  // Address-space and data limits count mappings whether touched or not.
  MemoryReadings address;
  address.addressLimit = 1000 * kMB;
  address.addressUsed = 900 * kMB;
  address.residentAnonymous = 0;
  // None of the 800 MB mapped is resident, yet nothing is deducted for it, since addressUsed
  // already includes untouched mappings.
  EXPECT_EQ(100 * kMB - kAddressSpare, room(address, 800 * kMB));
  address.dataLimit = 950 * kMB;
  address.dataUsed = 900 * kMB;
  EXPECT_EQ(50 * kMB - kAddressSpare, room(address, 800 * kMB));
}

TEST(MemoryRoom, ReadingsOfThisProcessMakeSense) {
  const MemoryReadings readings = ReadMemoryReadings();
#if defined(__linux__)
  EXPECT_GT(readings.total, 0);
  EXPECT_GT(readings.available, 0);
  EXPECT_GT(readings.addressUsed, 0);
  EXPECT_GE(readings.residentAnonymous, 0);
  for (int i = 0; i < readings.cgroupCount; ++i) {
    EXPECT_GT(readings.cgroups[i].limit, 0) << i;
    EXPECT_GE(readings.cgroups[i].used, 0) << i;
  }
#endif
  // Holds on every platform, including those where the readings above are not checked.
  EXPECT_GE(GrowthRoom(readings, 0), 0);
}
