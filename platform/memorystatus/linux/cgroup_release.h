// Releasing cgroups of ours: every process still inside goes where the cgroup's process came
// from (its recorded home, or the hierarchy's root when that is gone), then the cgroup is removed.
// Callers hold the lock of memory_cgroup.h.
#pragma once

#include <string>

#include "cgroup_tree.h"

namespace memorystatus_linux {

// Returns the number of processes moved; -1 with errno when the cgroup could not be emptied or
// removed. A cgroup that is already gone is released with nothing moved.
int releaseCgroup(const CgroupTree &tree, const std::string &ourCgroup);
// As releaseCgroup, but on cgroup v2, where one cgroup of ours carries both the memory limits and
// the CPU weight, one that still holds either of them stays (0, nothing moved).
int releaseUnlessInUse(const CgroupTree &tree, const std::string &ourCgroup);
// Every cgroup of ours whose process (pid and start time) is gone. Returns the processes moved;
// -1 with the first failure's errno when one could not be released (the others still are).
int releaseGoneCgroups(const CgroupTree &tree);
// Every cgroup of ours this program holds (cgroup_homes.h), as releaseGoneCgroups returns.
int releaseHeldCgroups(const CgroupTree &tree);

}  // namespace memorystatus_linux
