// Which processes the daemon may take for a target at all, asked before anything else is looked
// at: another user's process must not make the root daemon read the files it chose.
#pragma once

#include <cstdint>
#include <optional>

#include "libproc.h"
#include "trusted_users.h"

// The process's record while it runs; none once it is a zombie or has begun to exit.
std::optional<proc_bsdinfo> liveProcessInfo(int32_t pid);
// Whether a running process's record shows users the daemon trusts, real and effective.
bool isRunByTrustedUsers(const proc_bsdinfo &info, const TrustedUsers &users);

// A start time as one number (microseconds since boot): it tells a process from a later one under
// its pid.
inline uint64_t startTimeOf(uint64_t tvsec, uint64_t tvusec) { return tvsec * 1000000 + tvusec; }
inline uint64_t startTimeOf(const proc_bsdinfo &info) { return startTimeOf(info.pbi_start_tvsec, info.pbi_start_tvusec); }

// Whether the process is alive: not a zombie and not exiting.
bool isRunning(int32_t pid);

// Whether the process may be taken for a target: alive, not exiting, and with both its real and
// its effective user trusted (a set-user-id program started by someone else is not).
bool mayBeTarget(int32_t pid, const TrustedUsers &users);
