// A process joining the cgroup of ours another process sits in, so that the limits and the
// weight there hold for both together (the processes of one app). Callers hold the cgroup lock
// (cgroup_calls.h).
#pragma once

#include <sys/types.h>

#include "cgroup_tree.h"

namespace memorystatus_linux {

// Moves `pid` into the cgroup of ours `leader` is in; a cgroup of ours it leaves is removed once
// nothing is left in it. Nothing to do when `leader` is in none or `pid` is there already. -1
// with ESRCH when either is gone, the kernel's errno when the move is refused.
int joinCgroupOf(const CgroupTree &tree, pid_t pid, pid_t leader);

}  // namespace memorystatus_linux
