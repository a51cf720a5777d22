// memorystatus_join_process: one process of an app joining where another one's limits and weight
// of ours are, in our cgroup trees or, under systemd, in the unit that carries them.
#include <cerrno>
#include <mutex>

#include "cgroup_calls.h"
#include "cgroup_cpu_weight.h"
#include "cgroup_join.h"
#include "memorystatus.h"
#include "process_identity.h"
#include "systemd_bus.h"
#include "systemd_presence.h"
#include "systemd_units.h"

using namespace memorystatus_linux;

extern "C" int memorystatus_join_process(pid_t pid, pid_t leader) {
  setBusErrorName("");
  if (systemdRuns()) {
    ProcessIdentity member;
    ProcessIdentity placed;
    if (!readProcessIdentity(pid, member) || !readProcessIdentity(leader, placed)) return -1;
    return joinPlacement(member, placed);
  }
  std::lock_guard lock(cgroupMutex());
  CgroupTree tree;
  if (memoryTree(tree) == 0 && joinCgroupOf(tree, pid, leader) != 0) return -1;
  if (cpuTree(tree) != 0) return 0;
  const int joined = joinCgroupOf(tree, pid, leader);
  const int saved = errno;
  // A cgroup of its own it left no longer counts in the sum the top weighs.
  weighTopAsItsCgroups(tree);
  errno = saved;
  return joined;
}
