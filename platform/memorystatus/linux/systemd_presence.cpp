/*
 * Tells whether systemd runs by looking for its runtime folder under a root that tests can change;
 * a mutex guards that root.
 */
#include "systemd_presence.h"

#include <sys/stat.h>

#include <mutex>

#include "kernel_file.h"

namespace memorystatus_linux {

namespace {

std::mutex rootMutex;
std::string &root() {
  static std::string path = "/";
  return path;
}

}  // namespace

bool systemdRuns() {
  std::string folder;
  {
    std::lock_guard lock(rootMutex);
    folder = joinPath(root(), "run/systemd/system");
  }
  struct stat info;
  // lstat does not follow links, so a symbolic link in the folder's place gives false.
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void setSystemdRootForTesting(const std::string &path) {
  std::lock_guard lock(rootMutex);
  root() = path;
}

}  // namespace memorystatus_linux
