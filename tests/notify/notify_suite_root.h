// The jailbreak root of one in-process notify suite: a temporary folder with libroot.so in
// usr/lib, loaded from there, so this process and the children it forks meet in it.
#pragma once

#include <stdlib.h>

#include <filesystem>

#include "libroot_loader.h"

namespace notify_test {

// The root, or an empty path when it cannot be made or libroot does not name it.
inline std::filesystem::path makeSuiteJbroot() {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/notify_test.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const fs::path root = pattern;
  fs::create_directories(root / "usr/lib");
  fs::copy_file(LIBROOT_LIBRARY, root / "usr/lib/libroot.so");
  if (!libroot::useLibraryForTesting((root / "usr/lib/libroot.so").c_str()) ||
      fs::path(libroot::entryPoints().get_jbroot_prefix()) != fs::canonical(root)) {
    return {};
  }
  return root;
}

}  // namespace notify_test
