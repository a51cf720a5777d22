// The CPU weight calls of memorystatus.h: the cpu tree of cgroup_calls.h, every call behind its
// lock. A release changes the sum the top weighs, so the top follows each one.
#include <cerrno>
#include <mutex>

#include "cgroup_calls.h"
#include "cgroup_cpu_weight.h"
#include "cgroup_release.h"
#include "memorystatus.h"
#include "process_identity.h"
#include "systemd_bus.h"
#include "systemd_presence.h"
#include "systemd_units.h"

using namespace memorystatus_linux;

namespace {

// Runs one of the release calls on the cpu tree and then reweighs the top, all under one hold of
// the lock, so no other holder sees the top between the two steps. Without a cpu tree there is
// nothing to release, which counts as 0.
template <typename Release>
int releaseAndReweigh(Release release) {
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  if (cpuTree(tree) != 0) return 0;
  const int moved = release(tree);
  const int saved = errno;
  // Also runs after a failed release, because other cgroups may have been released before or after
  // the one that failed. The release's errno is put back afterwards, as reweighing may overwrite
  // it.
  weighTopAsItsCgroups(tree);
  errno = saved;
  return moved;
}

}  // namespace

extern "C" int memorystatus_set_cpu_weight(pid_t pid, uint32_t weight) {
  setBusErrorName("");
  ProcessIdentity identity;
  if (systemdRuns()) {
    if (!readProcessIdentity(pid, identity)) return -1;
    // Sets only the weight, leaving the other fields of the request, such as the memory limits, as
    // they are.
    return changeUnitRequest(identity, [&](UnitRequest &request) { request.weight = weight; });
  }
  std::lock_guard lock(cgroupMutex());
  // Read with the lock already held, so time spent waiting for it cannot make the identity stale.
  if (!readProcessIdentity(pid, identity)) return -1;
  CgroupTree tree;
  // Weight 0 asks for no weight of ours, which already holds when there is no cpu tree; another
  // weight cannot be met.
  if (cpuTree(tree) != 0) return weight == 0 ? 0 : -1;
  return setWeightIn(tree, identity, weight);
}

extern "C" int memorystatus_get_cpu_weight(pid_t pid, uint32_t *weight) {
  if (weight == nullptr) {
    errno = EINVAL;
    return -1;
  }
  setBusErrorName("");
  ProcessIdentity identity;
  if (systemdRuns()) {
    UnitSettings settings;
    bool placed = false;
    // The identity is read first, as the settings are looked up by it. On failure *weight stays
    // untouched.
    if (!readProcessIdentity(pid, identity) || readPlacedSettings(identity, settings, placed) != 0) return -1;
    *weight = placed ? niceScaleWeightOf(settings.cpuWeight) : 0;
    return 0;
  }
  // Reading /proc/PID/cgroup tells a gone pid already; the strong lock asks every second.
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  if (cpuTree(tree) != 0) return -1;
  return readWeightIn(tree, pid, *weight);
}

extern "C" int memorystatus_cpu_cgroup_home(pid_t pid, char *buffer, size_t size) {
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  // A missing cpu tree is an error here, unlike in the release calls, because there is no path to
  // give.
  return cpuTree(tree) != 0 ? -1 : copyHomeOf(tree, pid, buffer, size);
}

extern "C" int memorystatus_cpu_cgroup_origin(pid_t pid, char *buffer, size_t size) {
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  return cpuTree(tree) != 0 ? -1 : copyOriginOf(tree, pid, buffer, size);
}

extern "C" int memorystatus_adopt_cpu_cgroup_home(pid_t pid, uint64_t start_time, const char *home) {
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  return cpuTree(tree) != 0 ? -1 : adoptHome(tree, pid, start_time, home);
}

extern "C" int memorystatus_release_gone_cpu_cgroups(void) {
  return releaseAndReweigh([](const CgroupTree &tree) { return releaseGoneCgroups(tree); });
}

extern "C" int memorystatus_release_cpu_cgroups(void) {
  return releaseAndReweigh([](const CgroupTree &tree) { return releaseHeldCgroups(tree); });
}
