// A jailbreak root in a temporary folder with a copy of the built libroot.so in usr/lib, loaded as
// this process's libroot: getPrefPath then points into TMP/var/mobile/Library/Preferences.
// libroot is loaded once per process, so one TempJbroot serves a whole test program.
#pragma once

#include <filesystem>
#include <string>

#include "libroot_loader.h"
#include "temp_folder.h"

class TempJbroot {
 public:
  // `builtLibroot`: the path of the libroot.so the build made.
  explicit TempJbroot(const std::string &builtLibroot) {
    namespace fs = std::filesystem;
    fs::create_directories(root_ / "usr/lib");
    fs::create_directories(preferences());
    fs::copy_file(builtLibroot, root_ / "usr/lib/libroot.so");
    loaded_ = libroot::useLibraryForTesting((root_ / "usr/lib/libroot.so").c_str());
  }
  bool loaded() const { return loaded_; }
  const std::string &root() const { return root_.path(); }
  std::string preferences() const { return root_ / "var/mobile/Library/Preferences"; }

 private:
  TempFolder root_;
  bool loaded_ = false;
};
