#include "cgroup_calls.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "cgroup_homes.h"
#include "process_identity.h"
#include "systemd_presence.h"

namespace memorystatus_linux {

namespace {

int fail(int err) {
  errno = err;
  return -1;
}

using Finder = int (*)(CgroupTree &);

int cachedTree(std::optional<CgroupTree> &found, Finder find, CgroupTree &tree) {
  // systemd is the one writer of its tree: there is no tree of ours to use.
  if (systemdRuns()) return fail(ENOENT);
  if (!found) {
    CgroupTree candidate;
    if (find(candidate) != 0) return -1;
    found = candidate;
  }
  tree = *found;
  return 0;
}

int copyPath(const std::string &path, char *buffer, size_t size) {
  if (path.size() >= size) return fail(ERANGE);
  memcpy(buffer, path.c_str(), path.size() + 1);
  return 0;
}

}  // namespace

std::mutex &cgroupMutex() {
  static std::mutex mutex;
  return mutex;
}

// Gone cgroups are not released when a tree is first found: a restarted program first tells the
// homes it knows, so that what a gone process left behind goes home rather than to the root.
int memoryTree(CgroupTree &tree) {
  static std::optional<CgroupTree> found;
  return cachedTree(found, findMemoryCgroupTree, tree);
}

int cpuTree(CgroupTree &tree) {
  static std::optional<CgroupTree> found;
  return cachedTree(found, findCpuCgroupTree, tree);
}

int copyHomeOf(const CgroupTree &tree, pid_t pid, char *buffer, size_t size) {
  if (buffer == nullptr) return fail(EINVAL);
  ProcessIdentity identity;
  std::string home;
  if (!readProcessIdentity(pid, identity) || homeOfProcess(tree, pid, home) != 0) return -1;
  return copyPath(home, buffer, size);
}

int copyOriginOf(const CgroupTree &tree, pid_t pid, char *buffer, size_t size) {
  if (buffer == nullptr) return fail(EINVAL);
  std::string origin;
  if (originOfProcess(tree, pid, origin) != 0) return -1;
  return copyPath(origin, buffer, size);
}

int adoptHome(const CgroupTree &tree, pid_t pid, uint64_t startTime, const char *home) {
  if (home == nullptr || pid <= 0) return fail(EINVAL);
  return adoptHomeOfCgroupFor(tree, ProcessIdentity{pid, startTime}, home);
}

}  // namespace memorystatus_linux
