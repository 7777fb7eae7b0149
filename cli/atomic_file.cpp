#include "cli/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write,
                         std::string& error) {
  // A name of our own in the target's folder, so that the final rename stays on one file system.
  std::random_device entropy;
  const std::string temporary = path + ".tmp" + std::to_string(entropy() % 1000000);
#if defined(_WIN32)
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
#else
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");  // never follow a planted link
#endif
  if (!file) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  bool ok = write(file);
  ok = std::fflush(file) == 0 && ok;
  ok = std::ferror(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  std::error_code code;
  if (ok) std::filesystem::rename(temporary, path, code);
  if (!ok || code) {
    error = "cannot write '" + path + "'" + (code ? ": " + code.message() : std::string());
    std::filesystem::remove(temporary, code);
    return false;
  }
  return true;
}
