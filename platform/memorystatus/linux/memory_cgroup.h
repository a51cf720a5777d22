// Active and inactive memory limits as a memory cgroup of ours around one process.
//
// The active limit is the hard one (v2 memory.max, v1 memory.limit_in_bytes: reaching it kills),
// the inactive limit the soft one (v2 memory.high, v1 memory.soft_limit_in_bytes). Limits are in
// MB; 0 or less means no limit of ours.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

namespace memorystatus_linux {

// Puts the process into its own cgroup of ours with these limits, or, when both are 0 or less,
// moves it back to the daemon's cgroup and removes ours. A process that sits outside the daemon's
// part of the tree is never moved: EPERM. -1 with errno (ENOTSUP when there is no controller).
int setMemoryLimits(pid_t pid, int32_t activeMB, int32_t inactiveMB);
// The limits of ours the process is under; 0 for each when none.
int getMemoryLimits(pid_t pid, int32_t &activeMB, int32_t &inactiveMB);
// The active limit of every process inside a cgroup of ours.
std::map<pid_t, int32_t> activeLimitsByPid();

}  // namespace memorystatus_linux
