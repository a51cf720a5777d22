// A CPU weight as a cgroup of ours around one process, and our tree's top weighted with the sum of
// its cgroups, so that each of them competes at the root's level as if it sat there.
//
// The weight is on the kernel's scale for nice values (1024 for nice 0). cgroup v1 holds it in
// cpu.shares (2..262144); v2 in cpu.weight, where 1024 is 100 (1..10000). Callers hold the cgroup
// lock (cgroup_calls.h).
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "cgroup_tree.h"
#include "process_identity.h"

namespace memorystatus_linux {

// A weight: the process goes into a cgroup of its own with it (its home recorded), or its cgroup
// takes the new one. 0: the cgroup made for it is released, if there is one (on v2 only once no
// memory limit holds it either). Either way the top then weighs the sum. -1 with the kernel's errno.
int setWeightIn(const CgroupTree &tree, const ProcessIdentity &identity, uint32_t weight);
// The weight the kernel holds for the cgroup of ours the process is in, back on the nice scale
// (rounded on v2); 0 when it is in none.
int readWeightIn(const CgroupTree &tree, pid_t pid, uint32_t &weight);
// The top of our tree weighs the sum of its cgroups (the default weight when it has none). Nothing
// to do when the top does not exist. false with the kernel's errno.
bool weighTopAsItsCgroups(const CgroupTree &tree);

}  // namespace memorystatus_linux
