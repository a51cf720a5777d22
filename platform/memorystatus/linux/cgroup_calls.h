// What the memory and the cpu cgroup calls of memorystatus.h share: the trees, found once (the
// hierarchies stay where they are while the program runs), the one lock every cgroup call holds
// (the daemon's two queues call at the same time, and on cgroup v2 both trees are one), and the
// home calls, which answer alike for either tree.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "cgroup_tree.h"

namespace memorystatus_linux {

std::mutex &cgroupMutex();
// The memory (cpu) tree; -1 with ENOTSUP when there is no such controller, with ENOENT while systemd
// runs the machine (it is the tree's one writer). Called with the lock held.
int memoryTree(CgroupTree &tree);
int cpuTree(CgroupTree &tree);

// memorystatus_memory_cgroup_home, _origin and memorystatus_adopt_memory_cgroup_home for one tree
// (see memorystatus.h). Called with the lock held.
int copyHomeOf(const CgroupTree &tree, pid_t pid, char *buffer, size_t size);
int copyOriginOf(const CgroupTree &tree, pid_t pid, char *buffer, size_t size);
int adoptHome(const CgroupTree &tree, pid_t pid, uint64_t startTime, const char *home);

}  // namespace memorystatus_linux
