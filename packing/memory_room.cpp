#include "packing/memory_room.h"

#include <algorithm>
#include <charconv>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

constexpr int64_t kMegabyte = int64_t{1} << 20;

// The number at the start of `text` after blanks; kUnknownBytes if there is none.
int64_t LeadingNumber(std::string_view text) {
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return kUnknownBytes;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + start) return kUnknownBytes;
  return value;
}

// The rest of the line that starts with `key` and `separator`, or an empty view.
std::string_view LineAfter(std::string_view text, std::string_view key, char separator) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.size() > key.size() && line.substr(0, key.size()) == key &&
        line[key.size()] == separator) {
      return line.substr(key.size() + 1);
    }
    at = end + 1;
  }
  return {};
}

// Splits off the part of `text` before `separator`; `text` keeps what follows it.
std::string_view TakeUntil(std::string_view& text, char separator) {
  const auto at = text.find(separator);
  const std::string_view head = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return head;
}

bool ListsController(std::string_view controllers, std::string_view wanted) {
  while (!controllers.empty()) {
    if (TakeUntil(controllers, ',') == wanted) return true;
  }
  return false;
}

// Where a hierarchy is mounted and which part of it the mount shows.
struct Mount {
  std::string_view point, root;
};

// The mount of cgroup v2 (v2 true) or of the v1 memory controller in /proc/self/mountinfo:
// "id parent major:minor root point options [optional fields] - type source super-options".
bool FindMount(std::string_view mounts, bool v2, Mount& found) {
  while (!mounts.empty()) {
    std::string_view line = TakeUntil(mounts, '\n');
    std::string_view fields[6];
    for (std::string_view& field : fields) field = TakeUntil(line, ' ');
    // Optional fields end at a lone "-".
    std::string_view field;
    do {
      field = TakeUntil(line, ' ');
    } while (!field.empty() && field != "-");
    const std::string_view type = TakeUntil(line, ' ');
    TakeUntil(line, ' ');  // source
    const std::string_view superOptions = line;
    const bool match =
        v2 ? type == "cgroup2" : type == "cgroup" && ListsController(superOptions, "memory");
    if (match) {
      found = {fields[4], fields[3]};
      return true;
    }
  }
  return false;
}

// Adds the cgroup at `path` (as /proc/self/cgroup names it) and every one above it within the
// mount.
void AddCgroupChain(const Mount& mount, std::string_view path, bool v2,
                    std::vector<CgroupDirectory>& directories) {
  // A mount of part of the hierarchy shows the cgroups below its root.
  if (mount.root != "/" && path.substr(0, mount.root.size()) == mount.root) {
    path = path.substr(mount.root.size());
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  for (;;) {
    directories.push_back({std::string(mount.point) + std::string(path), v2});
    if (path.empty()) break;
    path = path.substr(0, path.rfind('/'));
  }
}

#if defined(__linux__)

// The file's text in `buffer`, or an empty view when it cannot be read.
std::string_view ReadText(const char* path, char* buffer, std::size_t size) {
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  std::size_t length = 0;
  while (length < size) {
    const ssize_t got = read(file, buffer + length, size - length);
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(file);
  return {buffer, length};
}

// The files read for one cgroup, with their names made once.
struct CgroupFiles {
  std::string limit, usage, stat;
  bool v2 = false;
};

std::vector<CgroupFiles> FindCgroupFiles() {
  static char cgroups[16384], mounts[65536];
  std::vector<CgroupFiles> files;
  for (const CgroupDirectory& directory :
       CgroupDirectories(ReadText("/proc/self/cgroup", cgroups, sizeof cgroups),
                         ReadText("/proc/self/mountinfo", mounts, sizeof mounts))) {
    const std::string& d = directory.path;
    if (directory.v2) {
      files.push_back({d + "/memory.max", d + "/memory.current", d + "/memory.stat", true});
    } else {
      files.push_back(
          {d + "/memory.limit_in_bytes", d + "/memory.usage_in_bytes", d + "/memory.stat", false});
    }
  }
  return files;
}

int64_t ResourceLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknownBytes;
  return static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
}

#endif

}  // namespace

int64_t KilobyteField(std::string_view text, std::string_view field) {
  const int64_t kilobytes = LeadingNumber(LineAfter(text, field, ':'));
  return kilobytes < 0 ? kUnknownBytes : kilobytes * 1024;
}

int64_t StatField(std::string_view text, std::string_view field) {
  return LeadingNumber(LineAfter(text, field, ' '));
}

int64_t CgroupLimit(std::string_view text) {
  const int64_t limit = LeadingNumber(text);
  // v1 writes "no limit" as the largest page multiple below 2^63.
  return limit >= (int64_t{1} << 62) ? kUnknownBytes : limit;
}

std::vector<CgroupDirectory> CgroupDirectories(std::string_view cgroups, std::string_view mounts) {
  std::vector<CgroupDirectory> directories;
  // Lines "hierarchy-id:controllers:path"; cgroup v2 has id 0 and no controllers.
  while (!cgroups.empty()) {
    std::string_view line = TakeUntil(cgroups, '\n');
    const std::string_view id = TakeUntil(line, ':');
    const std::string_view controllers = TakeUntil(line, ':');
    const std::string_view path = line;
    if (path.empty() || path.front() != '/') continue;
    const bool v2 = id == "0" && controllers.empty();
    if (!v2 && !ListsController(controllers, "memory")) continue;
    Mount mount;
    if (FindMount(mounts, v2, mount)) AddCgroupChain(mount, path, v2, directories);
  }
  return directories;
}

int64_t CommitSpare(int64_t limit) {
  if (limit < 0) return 64 * kMegabyte;
  return std::clamp(limit / 32, 8 * kMegabyte, 64 * kMegabyte);
}

int64_t GrowthRoom(const MemoryReadings& readings, int64_t mappedBytes) {
  // Mapped pages not yet touched are promised memory: the next touch takes it.
  const int64_t untouched = readings.residentAnonymous < 0
                                ? 0
                                : std::max<int64_t>(0, mappedBytes - readings.residentAnonymous);
  int64_t room = INT64_MAX;
  if (readings.available >= 0) {
    room = std::min(room, readings.available - CommitSpare(readings.total) - untouched);
  }
  for (int i = 0; i < readings.cgroupCount; ++i) {
    const CgroupMemory& cgroup = readings.cgroups[i];
    room = std::min(room, cgroup.limit - cgroup.used - CommitSpare(cgroup.limit) - untouched);
  }
  // Limits on the address space count every mapping when it is made, touched or not.
  if (readings.addressLimit >= 0 && readings.addressUsed >= 0) {
    room = std::min(room, readings.addressLimit - readings.addressUsed - kAddressSpare);
  }
  if (readings.dataLimit >= 0 && readings.dataUsed >= 0) {
    room = std::min(room, readings.dataLimit - readings.dataUsed - kAddressSpare);
  }
  return std::max<int64_t>(room, 0);
}

MemoryReadings ReadMemoryReadings() {
  MemoryReadings readings;
#if defined(__linux__)
  static const std::vector<CgroupFiles> cgroupFiles = FindCgroupFiles();
  char buffer[16384];

  const std::string_view meminfo = ReadText("/proc/meminfo", buffer, sizeof buffer);
  readings.available = KilobyteField(meminfo, "MemAvailable");
  readings.total = KilobyteField(meminfo, "MemTotal");

  const std::string_view status = ReadText("/proc/self/status", buffer, sizeof buffer);
  readings.addressUsed = KilobyteField(status, "VmSize");
  readings.dataUsed = KilobyteField(status, "VmData");
  readings.residentAnonymous = KilobyteField(status, "RssAnon");
  readings.addressLimit = ResourceLimit(RLIMIT_AS);
  readings.dataLimit = ResourceLimit(RLIMIT_DATA);

  for (const CgroupFiles& files : cgroupFiles) {
    if (readings.cgroupCount == MemoryReadings::kMaxCgroups) break;
    const int64_t limit = CgroupLimit(ReadText(files.limit.c_str(), buffer, sizeof buffer));
    if (limit < 0) continue;
    const int64_t usage = LeadingNumber(ReadText(files.usage.c_str(), buffer, sizeof buffer));
    if (usage < 0) continue;
    // The file cache that is not in active use goes first when the cgroup is short.
    const int64_t cache = StatField(ReadText(files.stat.c_str(), buffer, sizeof buffer),
                                    files.v2 ? "inactive_file" : "total_inactive_file");
    readings.cgroups[readings.cgroupCount++] = {limit,
                                                usage - std::clamp<int64_t>(cache, 0, usage)};
  }
#endif
  return readings;
}
