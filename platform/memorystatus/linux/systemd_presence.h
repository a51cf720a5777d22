// Whether systemd runs the machine: it keeps /run/systemd/system while it does (as sd_booted
// tells). Then systemd is the one writer of the cgroup tree, and the backend asks it for limits
// and weights instead of writing cgroups of its own.
#pragma once

#include <string>

namespace memorystatus_linux {

bool systemdRuns();
// Tests only: look for run/systemd/system below `root` instead of "/".
void setSystemdRootForTesting(const std::string &root);

}  // namespace memorystatus_linux
