/*
 * Opens libroot.so once and keeps the entry points found in it. Everything goes through
 * entryPoints(), whose once-flag runs load() a single time, so a test override has to be set
 * before that.
 */
#include "libroot_loader.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "jbroot_prefix.h"

namespace libroot {
namespace {

std::once_flag loadOnce;
std::string libraryOverride;
bool loaded = false;
EntryPoints points;

template <typename Function>
void lookUp(void *handle, const char *name, Function &slot) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
}

void load() {
  const char *name = libraryOverride.empty() ? "libroot.so" : libraryOverride.c_str();
  void *handle = dlopen(name, RTLD_NOW);
  // Set even when dlopen() fails, because the attempt is never repeated and a later override would
  // have no effect.
  loaded = true;
  if (handle == nullptr) return;
  lookUp(handle, "libroot_get_jbroot_prefix", points.get_jbroot_prefix);
  lookUp(handle, "libroot_jbrootpath", points.jbrootpath);
}

}  // namespace

const EntryPoints &entryPoints() {
  std::call_once(loadOnce, load);
  return points;
}

std::string jbrootPrefix() {
  const auto getPrefix = entryPoints().get_jbroot_prefix;
  const char *prefix = getPrefix != nullptr ? getPrefix() : nullptr;
  return prefix != nullptr ? prefix : kFallbackJbrootPrefix;
}

bool useLibraryForTesting(const char *path) {
  if (loaded || path == nullptr) return false;
  libraryOverride = path;
  // Loads right away, so the result can tell whether jbrootpath was found.
  entryPoints();
  return points.jbrootpath != nullptr;
}

}  // namespace libroot
