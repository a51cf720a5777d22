// libroot for a tree installed anywhere: the jailbreak root is the folder two levels above the
// folder this library was loaded from (DIR/usr/lib/libroot.so -> DIR).
#include "libroot.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "jbroot_prefix.h"

namespace {

// Asks the dynamic linker which file holds this library's own function, then resolves symbolic
// links so the prefix comes from the real location. If resolving fails, the linker's name is used
// as it is.
std::string deriveJbrootPrefix() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&libroot_get_jbroot_prefix), &info) == 0 || info.dli_fname == nullptr) {
    return libroot::kFallbackJbrootPrefix;
  }
  char resolved[PATH_MAX];
  return libroot::jbrootPrefixForLibrary(realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname);
}

// Worked out once, on first use; the string then lives on unchanged, which keeps the pointer from
// libroot_get_jbroot_prefix() valid.
const std::string &jbrootPrefix() {
  static const std::string prefix = deriveJbrootPrefix();
  return prefix;
}

// Gives an empty string when the file cannot be opened or read.
std::string readBootId() {
  std::string id;
  if (FILE *file = fopen("/proc/sys/kernel/random/boot_id", "re")) {
    char line[64] = {};
    if (fgets(line, sizeof line, file) != nullptr) id = line;
    fclose(file);
  }
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return id;
}

// Text of PATH_MAX bytes or more is cut to fit, with the terminator kept.
char *copyOut(const std::string &text, char *out) {
  snprintf(out, PATH_MAX, "%s", text.c_str());
  return out;
}

}  // namespace

extern "C" {

const char *libroot_get_root_prefix(void) { return ""; }

const char *libroot_get_jbroot_prefix(void) { return jbrootPrefix().c_str(); }

const char *libroot_get_boot_uuid(void) {
  static const std::string bootId = readBootId();
  return bootId.c_str();
}

char *libroot_jbrootpath(const char *path, char *resolvedPath) {
  if (path == nullptr || resolvedPath == nullptr) return nullptr;
  if (path[0] != '/') return copyOut(path, resolvedPath);
  return copyOut(jbrootPrefix() + path, resolvedPath);
}

char *libroot_rootfspath(const char *path, char *resolvedPath) {
  if (path == nullptr || resolvedPath == nullptr) return nullptr;
  const std::string &prefix = jbrootPrefix();
  std::string text = path;
  // The prefix must end at a path boundary: with "/var/jb", "/var/jb/usr" becomes "/usr" and
  // "/var/jb" becomes "/", but "/var/jbx" stays whole. An empty prefix leaves absolute paths
  // unchanged.
  if (text.compare(0, prefix.size(), prefix) == 0 && (text.size() == prefix.size() || text[prefix.size()] == '/')) {
    std::string rest = text.substr(prefix.size());
    return copyOut(rest.empty() ? "/" : rest, resolvedPath);
  }
  return copyOut(text, resolvedPath);
}

}  // extern "C"
