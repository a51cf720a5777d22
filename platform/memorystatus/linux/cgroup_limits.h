// Active and inactive memory limits as a cgroup of ours around one process.
//
// The active limit is the hard one (v2 memory.max, v1 memory.limit_in_bytes: reaching it kills),
// the inactive limit the soft one (v2 memory.high, v1 memory.soft_limit_in_bytes). Limits are in
// MB; 0 or less means no limit of ours. Memory a process already used before it was moved stays
// counted where it was (the kernel moves no charges); the limits cover what it uses from then on.
// Callers hold the lock of memory_cgroup.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

#include "cgroup_tree.h"

namespace memorystatus_linux {

// Limits: the process goes into a cgroup of its own with them (its home recorded), or its cgroup
// takes the new ones. Both 0 or less: the cgroup made for it is released, if there is one. -1 with
// the kernel's errno (v1: EBUSY for a hard limit below what the cgroup already holds; the old one
// stays).
int setLimitsIn(const CgroupTree &tree, const ProcessIdentity &identity, int32_t activeMB, int32_t inactiveMB);
// The limits the kernel holds for the cgroup of ours the process is in; 0 for each when none.
int readLimitsIn(const CgroupTree &tree, pid_t pid, int32_t &activeMB, int32_t &inactiveMB);
// The active limit of every process inside a cgroup of ours.
std::map<pid_t, int32_t> activeLimitsIn(const CgroupTree &tree);

}  // namespace memorystatus_linux
