/*
 * Builds a temporary root with its own copy of libroot in use, and forks children that live until
 * their IdleProcesses object is destroyed.
 */
#include "bench_tree.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "libroot_loader.h"

namespace fs = std::filesystem;

std::string makeBenchTree() {
  char pattern[] = "/tmp/vantrelld-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  const fs::path root = pattern;
  fs::create_directories(root / "usr/lib");
  fs::create_directories(root / "bin");
  fs::create_directories(root / "var/mobile/Library/Preferences");
  fs::copy_file(LIBROOT_SO, root / "usr/lib/libroot.so");
  if (!libroot::useLibraryForTesting((root / "usr/lib/libroot.so").c_str())) abort();
  // Never destroyed: the clean-up at exit still needs it.
  static const std::string *kept = new std::string(root.string());
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(*kept, ignored);
  });
  return root.string();
}

IdleProcesses::~IdleProcesses() {
  // Every child is signalled before the first wait, so they die side by side instead of one after
  // another.
  for (pid_t pid : pids_) kill(pid, SIGKILL);
  for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

pid_t IdleProcesses::startNamed(const std::string &root, const std::string &name) {
  const std::string program = root + "/bin/" + name;
  // A second start under the same name reuses the program, since copy_file throws when the
  // destination exists.
  if (!fs::exists(program)) fs::copy_file("/bin/sleep", program);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), name.c_str(), "100000", static_cast<char *>(nullptr));
    _exit(127);
  }
  pids_.push_back(pid);
  return pid;
}

void IdleProcesses::startAnonymous(int count) {
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The child stays in this loop, so it never reaches the parent's destructors or exit
      // handlers.
      for (;;) pause();
    }
    pids_.push_back(pid);
  }
}
