// Real child processes for process-listing tests: a copy of sleep placed and named as a test
// needs, killed and reaped when the object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "wait_for.h"

extern char **environ;

// Copies /bin/sleep to `path` (folders made as needed), executable.
inline void placeSleepCopy(const std::string &path) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

// Waits until `pid` carries the name of `executable`. A parent woken from posix_spawn or a
// fork's exec may look before the kernel has renamed the child, and would see its own name.
inline bool waitForExecutedName(pid_t pid, const std::string &executable) {
  const std::string expected = std::filesystem::path(executable).filename().string().substr(0, 15);
  return test_support::waitFor(
      [&] {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        return std::getline(comm, name) && name == expected;
      },
      std::chrono::seconds(30));
}

class ChildProcess {
 public:
  // Runs `executable` sleeping for a long time; returns once the child carries its name.
  explicit ChildProcess(const std::string &executable) {
    std::string seconds = "600";
    char *argv[] = {const_cast<char *>(executable.c_str()), seconds.data(), nullptr};
    if (posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    if (pid_ > 0) waitForExecutedName(pid_, executable);
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};
