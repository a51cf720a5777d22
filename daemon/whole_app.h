// Whether a target holds every process of its app or only the first. A target named by a Linux app
// identifier (flatpak, snap, desktop launch) names the whole app, which runs as many processes under
// other names; a target named by a process name or a bundle identifier holds the first process that
// carries it, or every one when its `AllProcesses` is on.
#pragma once

#include <cstdint>
#include <string>

#include "configuration.h"
#include "trusted_users.h"

// `first` is the target's process by the lookup rule; `started`, its start when the caller has
// just checked it (0 when not: it is read).
bool holdsWholeApp(const std::string &target, const vantrell::AppConfig &config, int32_t first,
                   const TrustedUsers &users, uint64_t started = 0);
