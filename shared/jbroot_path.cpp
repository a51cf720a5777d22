#include "jbroot_path.h"

#include <limits.h>

#include <cstring>

#include "configuration.h"
#include "jbroot_prefix.h"
#include "libroot_loader.h"

namespace {

// Paths are cut to what a 1024-byte buffer holds, as on the device.
constexpr size_t kPathBufferSize = 1024;

std::string cutToBuffer(std::string path) {
  if (path.size() > kPathBufferSize - 1) path.resize(kPathBufferSize - 1);
  return path;
}

std::optional<std::string> fallbackMapping(const std::string &path) {
  if (path.empty() || path[0] != '/') return cutToBuffer(path);
  return cutToBuffer(libroot::jbrootPrefix() + path);
}

}  // namespace

std::optional<std::string> jbrootPath(const std::optional<std::string> &path) {
  if (!path) return std::nullopt;
  const libroot::EntryPoints &libroot = libroot::entryPoints();
  if (libroot.jbrootpath == nullptr) return fallbackMapping(*path);
  // Our libroot fills up to PATH_MAX bytes (4096 here, 1024 on the device), so it gets a buffer
  // of that size and the answer is then cut as the device's buffer would cut it.
  char resolved[PATH_MAX] = {};
  const char *answer = libroot.jbrootpath(path->c_str(), resolved);
  if (answer == nullptr) return std::nullopt;
  return cutToBuffer(std::string(answer, strnlen(answer, sizeof resolved)));
}

std::optional<std::string> preferencesPath() { return jbrootPath(std::string(vantrell::kPreferencesFolder)); }

std::optional<std::string> preferencesPath(const std::string &fileName) {
  return jbrootPath(std::string(vantrell::kPreferencesFolder) + "/" + fileName);
}

std::string jbrootFolderPath() {
  return jbrootPath(std::string("/")).value_or(std::string(libroot::kFallbackJbrootPrefix) + "/");
}
