#include "memory_cgroup.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "cgroup_homes.h"
#include "cgroup_limits.h"
#include "cgroup_release.h"
#include "cgroup_tree.h"
#include "memorystatus.h"
#include "process_identity.h"

namespace memorystatus_linux {

namespace {

std::mutex cgroupMutex;

// Called with the lock held. The hierarchy stays where it is while the program runs. Gone cgroups
// are not released here: a restarted program first tells the homes it knows, so that what a gone
// process left behind goes home rather than to the root.
int ourTree(MemoryCgroupTree &tree) {
  static std::optional<MemoryCgroupTree> found;
  if (!found) {
    MemoryCgroupTree candidate;
    if (findMemoryCgroupTree(candidate) != 0) return -1;
    found = candidate;
  }
  tree = *found;
  return 0;
}

int fail(int err) {
  errno = err;
  return -1;
}

}  // namespace

int setMemoryLimits(pid_t pid, int32_t activeMB, int32_t inactiveMB) {
  std::lock_guard lock(cgroupMutex);
  ProcessIdentity identity;
  if (!readProcessIdentity(pid, identity)) return -1;
  MemoryCgroupTree tree;
  if (ourTree(tree) != 0) return activeMB <= 0 && inactiveMB <= 0 ? 0 : -1;
  return setLimitsIn(tree, identity, activeMB, inactiveMB);
}

int getMemoryLimits(pid_t pid, int32_t &activeMB, int32_t &inactiveMB) {
  std::lock_guard lock(cgroupMutex);
  ProcessIdentity identity;
  MemoryCgroupTree tree;
  if (!readProcessIdentity(pid, identity) || ourTree(tree) != 0) return -1;
  return readLimitsIn(tree, pid, activeMB, inactiveMB);
}

std::map<pid_t, int32_t> activeLimitsByPid() {
  std::lock_guard lock(cgroupMutex);
  MemoryCgroupTree tree;
  if (ourTree(tree) != 0) return {};
  return activeLimitsIn(tree);
}

}  // namespace memorystatus_linux

using namespace memorystatus_linux;

extern "C" int memorystatus_memory_cgroup_home(pid_t pid, char *buffer, size_t size) {
  if (buffer == nullptr) return fail(EINVAL);
  std::lock_guard lock(cgroupMutex);
  ProcessIdentity identity;
  MemoryCgroupTree tree;
  std::string home;
  if (!readProcessIdentity(pid, identity) || ourTree(tree) != 0 || homeOfProcess(tree, pid, home) != 0) return -1;
  if (home.size() >= size) return fail(ERANGE);
  memcpy(buffer, home.c_str(), home.size() + 1);
  return 0;
}

extern "C" int memorystatus_memory_cgroup_origin(pid_t pid, char *buffer, size_t size) {
  if (buffer == nullptr) return fail(EINVAL);
  std::lock_guard lock(cgroupMutex);
  MemoryCgroupTree tree;
  std::string origin;
  if (ourTree(tree) != 0 || originOfProcess(tree, pid, origin) != 0) return -1;
  if (origin.size() >= size) return fail(ERANGE);
  memcpy(buffer, origin.c_str(), origin.size() + 1);
  return 0;
}

extern "C" int memorystatus_adopt_memory_cgroup_home(pid_t pid, uint64_t start_time, const char *home) {
  if (home == nullptr || pid <= 0) return fail(EINVAL);
  std::lock_guard lock(cgroupMutex);
  MemoryCgroupTree tree;
  if (ourTree(tree) != 0) return -1;
  return adoptHomeOfCgroupFor(tree, ProcessIdentity{pid, start_time}, home);
}

extern "C" int memorystatus_release_gone_memory_cgroups(void) {
  std::lock_guard lock(cgroupMutex);
  MemoryCgroupTree tree;
  return ourTree(tree) != 0 ? 0 : releaseGoneCgroups(tree);
}

extern "C" int memorystatus_release_memory_cgroups(void) {
  std::lock_guard lock(cgroupMutex);
  MemoryCgroupTree tree;
  return ourTree(tree) != 0 ? 0 : releaseHeldCgroups(tree);
}
