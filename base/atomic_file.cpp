#include "base/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace {

std::FILE* CreateNew(const std::filesystem::path& path) {
#if defined(_WIN32)
  return _wfopen(path.c_str(), L"wb");  // the C runtime may not know "x"
#else
  return std::fopen(path.c_str(), "wbx");  // never follow a planted link
#endif
}

}  // namespace

std::string PathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

bool WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<bool(std::FILE*)>& write, std::string& error) {
  const std::string name = PathText(path);
  // A name of our own in the target's folder, so that the final rename stays on one file system.
  std::random_device entropy;
  std::filesystem::path temporary = path;
  temporary += ".tmp" + std::to_string(entropy() % 1000000);
  std::FILE* file = CreateNew(temporary);
  if (!file) {
    error = "cannot write '" + name + "': " + std::strerror(errno);
    return false;
  }
  bool ok = write(file);
  ok = std::fflush(file) == 0 && ok;
  ok = std::ferror(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  std::error_code code;
  if (ok) std::filesystem::rename(temporary, path, code);
  if (!ok || code) {
    error = "cannot write '" + name + "'" + (code ? ": " + code.message() : std::string());
    std::filesystem::remove(temporary, code);
    return false;
  }
  return true;
}
