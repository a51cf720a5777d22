/*
 * Builds the root inside a static initialiser on the first call, so later calls return the same
 * path without loading libroot again.
 */
#include "test_jbroot.h"

#include <cstdlib>
#include <filesystem>

#include "libroot_loader.h"

namespace fs = std::filesystem;

namespace test_support {

const std::string &processJbroot() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "vantrell-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    fs::create_directories(pattern + "/usr/lib");
    fs::copy_file(LIBROOT_LIBRARY, pattern + "/usr/lib/libroot.so");
    if (!libroot::useLibraryForTesting((pattern + "/usr/lib/libroot.so").c_str())) std::abort();
    // atexit takes no captures, so the path lives in a static; made before the handler is
    // registered, it is destroyed after the handler has run.
    static const std::string removeAtExit = pattern;
    std::atexit([] { fs::remove_all(removeAtExit); });
    return pattern;
  }();
  return root;
}

}  // namespace test_support
