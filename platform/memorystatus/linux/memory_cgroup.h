// The memory cgroups of this program: the memory tree of cgroup_calls.h, every call behind its lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

#include "process_identity.h"

namespace memorystatus_linux {

// Limits in MB, as cgroup_limits.h sets them. Both 0 or less for a process without a cgroup of
// its own, or with no memory controller at all, is done with nothing to do. -1 with errno
// (ENOTSUP when a limit is asked for and there is no controller).
int setMemoryLimits(pid_t pid, int32_t activeMB, int32_t inactiveMB);
// The limits of ours the process is under; 0 for each when none.
int getMemoryLimits(pid_t pid, int32_t &activeMB, int32_t &inactiveMB);
// The same for a process whose identity the caller has just read.
int getMemoryLimits(const ProcessIdentity &identity, int32_t &activeMB, int32_t &inactiveMB);
// The active limit of every process inside a cgroup of ours.
std::map<pid_t, int32_t> activeLimitsByPid();

}  // namespace memorystatus_linux
