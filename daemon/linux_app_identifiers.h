// The Linux app a process belongs to (flatpak, snap, desktop launch; see linux_app_id.h),
// remembered per process start: the process keeps the app it started in, also after the daemon has
// moved it into a cgroup of its own. Only a process that may be a target is looked at. Used from
// any queue.
#pragma once

#include <cstdint>
#include <string>

#include "trusted_users.h"

// "" when the process has none, is gone or may not be a target.
std::string linuxAppIdentifierOf(int32_t pid, const TrustedUsers &users);
// The same when the process's start time (startTimeOf) has been read already: a remembered answer
// then costs no read at all.
std::string linuxAppIdentifierOf(int32_t pid, uint64_t started, const TrustedUsers &users);
