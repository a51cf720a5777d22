// Which processes the daemon may take for a target at all, asked before anything else is looked
// at: another user's process must not make the root daemon read the files it chose.
#pragma once

#include <cstdint>

#include "trusted_users.h"

// Whether the process is alive: not a zombie and not exiting.
bool isRunning(int32_t pid);

// Whether the process may be taken for a target: alive, not exiting, and with both its real and
// its effective user trusted (a set-user-id program started by someone else is not).
bool mayBeTarget(int32_t pid, const TrustedUsers &users);
