// The apply notification: a post asks for an apply pass only when it comes from a user the daemon
// trusts. Posts from anyone else are dropped without a pass and without a log line, so another
// user can neither hold passes back nor make the daemon scan processes or flood its log.
#pragma once

#include "dispatch.h"

// Registers for the rest of the process's life, handling posts on `queue`; the registration's
// token, or 0 when it failed.
int listenForApplyNotification(const dispatch::QueuePtr &queue);
