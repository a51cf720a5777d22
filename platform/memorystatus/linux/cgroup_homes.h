// The home of each cgroup of ours: the cgroup its process came from, where a release takes every
// process in it. Kept in memory only; after a restart the daemon tells the homes again.
#pragma once

#include <optional>
#include <string>

#include "cgroup_tree.h"

namespace memorystatus_linux {

void recordHome(const std::string &ourCgroup, const std::string &home);
std::optional<std::string> recordedHome(const std::string &ourCgroup);
void forgetHome(const std::string &ourCgroup);
// Where a release of `ourCgroup` takes its processes now: the recorded home while it exists,
// else the hierarchy's root.
std::string releaseDestination(const MemoryCgroupTree &tree, const std::string &ourCgroup);
// The home for a process leaving `current` for a cgroup of its own: a cgroup of ours passes on its
// own home; anything else we can move a process back into is the home itself.
std::optional<std::string> homeWhenLeaving(const MemoryCgroupTree &tree, const std::string &current);
// A path the daemon may name as a home: reachable and outside our tree.
bool isValidHome(const MemoryCgroupTree &tree, const std::string &home);
// The release destination of the cgroup of ours `pid` is in; -1 with ENOENT when it is in none.
int homeOfProcess(const MemoryCgroupTree &tree, pid_t pid, std::string &home);
// Records `home` for the cgroup of ours `pid` is in. -1 with EINVAL (not a valid home) or ENOENT.
int adoptHomeOfProcess(const MemoryCgroupTree &tree, pid_t pid, const std::string &home);

}  // namespace memorystatus_linux
