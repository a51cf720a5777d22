/*
 * Sets, reads and releases memory limits by one of two routes, chosen on each call by
 * systemdRuns(). Under systemd the limits travel as unit requests and settings; otherwise the
 * cgroup tree is used directly, with the lock taken before the tree is looked up and held until
 * the call returns. The extern "C" calls at the end work on the cgroup tree alone. What a missing
 * memory tree means depends on the call: nothing to do for a release, an error where a limit or
 * path is asked for.
 */
#include "memory_cgroup.h"

#include <mutex>

#include "cgroup_calls.h"
#include "cgroup_limits.h"
#include "cgroup_release.h"
#include "cgroup_tree.h"
#include "memorystatus.h"
#include "process_identity.h"
#include "systemd_bus.h"
#include "systemd_presence.h"
#include "systemd_units.h"

namespace memorystatus_linux {

int setMemoryLimits(pid_t pid, int32_t activeMB, int32_t inactiveMB) {
  setBusErrorName("");
  ProcessIdentity identity;
  if (systemdRuns()) {
    if (!readProcessIdentity(pid, identity)) return -1;
    // Both limits are replaced together; the weight and the other fields of the request keep their
    // values.
    return changeUnitRequest(identity, [&](UnitRequest &request) {
      request.activeMB = activeMB;
      request.inactiveMB = inactiveMB;
    });
  }
  std::lock_guard lock(cgroupMutex());
  // Read under the lock, so waiting for it cannot leave an outdated identity.
  if (!readProcessIdentity(pid, identity)) return -1;
  CgroupTree tree;
  // With no controller, asking for no limits is already fulfilled; one positive limit is enough to
  // make the call fail.
  if (memoryTree(tree) != 0) return activeMB <= 0 && inactiveMB <= 0 ? 0 : -1;
  return setLimitsIn(tree, identity, activeMB, inactiveMB);
}

int getMemoryLimits(pid_t pid, int32_t &activeMB, int32_t &inactiveMB) {
  ProcessIdentity identity;
  if (!readProcessIdentity(pid, identity)) {
    setBusErrorName("");
    return -1;
  }
  return getMemoryLimits(identity, activeMB, inactiveMB);
}

int getMemoryLimits(const ProcessIdentity &identity, int32_t &activeMB, int32_t &inactiveMB) {
  setBusErrorName("");
  if (systemdRuns()) {
    UnitSettings settings;
    bool placed = false;
    // On failure neither output is written, as the conversion to megabytes comes only afterwards.
    if (readPlacedSettings(identity, settings, placed) != 0) return -1;
    activeMB = unitMegabytesOf(settings.memoryMax);
    inactiveMB = unitMegabytesOf(settings.memoryHigh);
    return 0;
  }
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  if (memoryTree(tree) != 0) return -1;
  return readLimitsIn(tree, identity.pid, activeMB, inactiveMB);
}

// Without a memory tree no process can be in a cgroup of ours, so the map is empty rather than an
// error.
std::map<pid_t, int32_t> activeLimitsByPid() {
  if (systemdRuns()) return placedActiveLimits();
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  if (memoryTree(tree) != 0) return {};
  return activeLimitsIn(tree);
}

}  // namespace memorystatus_linux

using namespace memorystatus_linux;

extern "C" int memorystatus_memory_cgroup_home(pid_t pid, char *buffer, size_t size) {
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  return memoryTree(tree) != 0 ? -1 : copyHomeOf(tree, pid, buffer, size);
}

extern "C" int memorystatus_memory_cgroup_origin(pid_t pid, char *buffer, size_t size) {
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  return memoryTree(tree) != 0 ? -1 : copyOriginOf(tree, pid, buffer, size);
}

extern "C" int memorystatus_adopt_memory_cgroup_home(pid_t pid, uint64_t start_time, const char *home) {
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  return memoryTree(tree) != 0 ? -1 : adoptHome(tree, pid, start_time, home);
}

extern "C" int memorystatus_release_gone_memory_cgroups(void) {
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  // No tree means no cgroups to release, so this is 0 processes moved, not a failure.
  return memoryTree(tree) != 0 ? 0 : releaseGoneCgroups(tree);
}

extern "C" int memorystatus_release_memory_cgroups(void) {
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  return memoryTree(tree) != 0 ? 0 : releaseHeldCgroups(tree);
}
