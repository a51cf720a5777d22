// A jailbreak root in a temporary folder with a copy of the built libroot.so in usr/lib, loaded as
// this process's libroot: Preferences paths then point into TMP/var/mobile/Library/Preferences.
// libroot is loaded once per process, so one TempJbroot serves a whole test program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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

// One TempJbroot for a whole test program, made before its first test and removed after its last
// (see addTempJbrootEnvironment); the root is reached through jbroot().
class TempJbrootEnvironment : public testing::Environment {
 public:
  explicit TempJbrootEnvironment(std::string builtLibroot) : builtLibroot_(std::move(builtLibroot)) {}
  void SetUp() override { jbroot_ = std::make_unique<TempJbroot>(builtLibroot_); }
  void TearDown() override { jbroot_.reset(); }
  TempJbroot *jbroot() const { return jbroot_.get(); }

 private:
  const std::string builtLibroot_;
  std::unique_ptr<TempJbroot> jbroot_;
};

// Registers the program's TempJbrootEnvironment; gtest owns it.
inline TempJbrootEnvironment *addTempJbrootEnvironment(const std::string &builtLibroot) {
  auto *environment = new TempJbrootEnvironment(builtLibroot);
  testing::AddGlobalTestEnvironment(environment);
  return environment;
}
