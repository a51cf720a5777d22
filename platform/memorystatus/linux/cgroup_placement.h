// Putting a process into the cgroup of ours made for it, with that cgroup's settings written first,
// so that it never runs there without them. Shared by the memory limits and the CPU weight.
// Callers hold the cgroup lock (cgroup_calls.h).
#pragma once

#include <functional>
#include <string>

#include "cgroup_tree.h"
#include "process_identity.h"

namespace memorystatus_linux {

// Writes the settings into the folder of a cgroup of ours; false with the kernel's errno.
using SettingsWriter = std::function<bool(const std::string &folder)>;

// The process already in its own cgroup gets the settings there; one elsewhere goes into its own
// cgroup (made now, its home recorded) after the settings are written. -1 with the kernel's errno;
// a cgroup made by a failed call is removed again.
int settleInOwnCgroup(const CgroupTree &tree, const ProcessIdentity &identity, const SettingsWriter &write);

}  // namespace memorystatus_linux
