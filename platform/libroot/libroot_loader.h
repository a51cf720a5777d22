// Run-time loading of libroot.so, as both deliverables do on the device.
//
// The library is opened once per process with dlopen("libroot.so", RTLD_NOW), so it is found
// through the run path of the program (usr/bin/../lib) or of the pane bundle. The entry points
// used are looked up by name; any of them may be missing (null), and callers then apply their own
// fallback rule.
#pragma once

#include <string>

namespace libroot {

struct EntryPoints {
  const char *(*get_jbroot_prefix)() = nullptr;
  char *(*jbrootpath)(const char *path, char *resolvedPath) = nullptr;
};

// Loads the library on first use (thread-safe) and returns its entry points.
const EntryPoints &entryPoints();

// The jailbreak root's prefix as libroot_get_jbroot_prefix gives it, kFallbackJbrootPrefix
// without the library, that entry point or an answer.
std::string jbrootPrefix();

// Tests only: load this file instead of searching the run path. Must be called before the first
// entryPoints(); returns false when it is too late or the file cannot be opened.
bool useLibraryForTesting(const char *path);

}  // namespace libroot
