#include "jbroot_path.h"

#include <limits.h>

#include <cstring>

#include "libroot_loader.h"

namespace {

// Paths are cut to what a 1024-byte buffer holds, as on the device.
constexpr size_t kPathBufferSize = 1024;
constexpr const char *kFallbackJbrootPrefix = "/var/jb";

std::string cutToBuffer(std::string path) {
  if (path.size() > kPathBufferSize - 1) path.resize(kPathBufferSize - 1);
  return path;
}

std::optional<std::string> fallbackMapping(const std::string &path, const libroot::EntryPoints &libroot) {
  if (path.empty() || path[0] != '/') return cutToBuffer(path);
  const char *prefix = libroot.get_jbroot_prefix != nullptr ? libroot.get_jbroot_prefix() : nullptr;
  return cutToBuffer(std::string(prefix != nullptr ? prefix : kFallbackJbrootPrefix) + path);
}

}  // namespace

std::optional<std::string> jbrootPath(const std::optional<std::string> &path) {
  if (!path) return std::nullopt;
  const libroot::EntryPoints &libroot = libroot::entryPoints();
  if (libroot.jbrootpath == nullptr) return fallbackMapping(*path, libroot);
  // Our libroot fills up to PATH_MAX bytes (4096 here, 1024 on the device), so it gets a buffer
  // of that size and the answer is then cut as the device's buffer would cut it.
  char resolved[PATH_MAX] = {};
  const char *answer = libroot.jbrootpath(path->c_str(), resolved);
  if (answer == nullptr) return std::nullopt;
  return cutToBuffer(std::string(answer, strnlen(answer, sizeof resolved)));
}
