// The cgroups of ours this program holds (made, or adopted after a restart) and the home of each:
// the cgroup its process came from, where a release takes every process in it. Kept in memory
// only; after a restart the daemon tells the homes again. Other programs on the machine (a daemon
// of another tree) hold cgroups in the same tree; a clean stop releases only those held here.
// Each hierarchy keeps its own homes (a process's memory and cpu cgroups on v1 are apart); on
// cgroup v2 the memory and cpu cgroup of a process are one, and so is its home.
#pragma once

#include <optional>
#include <string>

#include "cgroup_tree.h"

namespace memorystatus_linux {

// Held from now on, with its home when that is known.
void holdCgroup(const CgroupTree &tree, const std::string &ourCgroup, const std::optional<std::string> &home);
bool isHeld(const CgroupTree &tree, const std::string &ourCgroup);
std::optional<std::string> recordedHome(const CgroupTree &tree, const std::string &ourCgroup);
void dropCgroup(const CgroupTree &tree, const std::string &ourCgroup);
// Where a release of `ourCgroup` takes its processes now: the recorded home while it exists,
// else the hierarchy's root.
std::string releaseDestination(const CgroupTree &tree, const std::string &ourCgroup);
// The home for a process leaving `current` for a cgroup of its own: a cgroup of ours passes on its
// own home; anything else we can move a process back into is the home itself.
std::optional<std::string> homeWhenLeaving(const CgroupTree &tree, const std::string &current);
// A path the daemon may name as a home: reachable and outside our tree.
bool isValidHome(const CgroupTree &tree, const std::string &home);
// The release destination of the cgroup of ours `pid` is in; -1 with ENOENT when it is in none.
int homeOfProcess(const CgroupTree &tree, pid_t pid, std::string &home);
// What a limit set now would record as the home of `pid`; -1 with ENOENT when none can be told.
int originOfProcess(const CgroupTree &tree, pid_t pid, std::string &origin);
// Holds the cgroup of ours made for `madeFor`, with `home`, whether or not that process still runs.
// -1 with EINVAL (not a valid home) or ENOENT (no such cgroup).
int adoptHomeOfCgroupFor(const CgroupTree &tree, const ProcessIdentity &madeFor, const std::string &home);

}  // namespace memorystatus_linux
