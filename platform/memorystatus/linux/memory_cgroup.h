// The memory cgroups of this program: the tree found once, every call behind one lock (the
// daemon's two queues call at the same time). The first use releases the cgroups of ours whose
// process is gone, as an earlier run killed before it could release them leaves them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

namespace memorystatus_linux {

// Limits in MB, as cgroup_limits.h sets them. Both 0 or less for a process without a cgroup of
// its own, or with no memory controller at all, is done with nothing to do. -1 with errno
// (ENOTSUP when a limit is asked for and there is no controller).
int setMemoryLimits(pid_t pid, int32_t activeMB, int32_t inactiveMB);
// The limits of ours the process is under; 0 for each when none.
int getMemoryLimits(pid_t pid, int32_t &activeMB, int32_t &inactiveMB);
// The active limit of every process inside a cgroup of ours.
std::map<pid_t, int32_t> activeLimitsByPid();

}  // namespace memorystatus_linux
