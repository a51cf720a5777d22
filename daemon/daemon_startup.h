// The daemon's start-up, in its fixed order: the log behind both standard streams, the default
// configuration when there is none, self-protection, the first apply pass, the patrol and the
// apply notification. The caller then runs the main run loop.
#pragma once

#include <cstdint>

void startDaemon();

// The apply notification's registration: its handler asks for an apply pass on the main queue.
// The one call made at start and whenever the registration has to be made again.
uint32_t registerForApplyNotification(int *token);
