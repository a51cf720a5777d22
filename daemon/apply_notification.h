// The daemon's registration for the apply notification, kept for its whole life. A socket or
// folder removed by an admin or a cleaner would leave the daemon deaf while posts still succeed,
// so every apply pass and patrol tick looks at the registration and registers again when it is
// gone (logged once each time).
//
// Only users the daemon trusts may post to it: the kernel refuses anyone else's post before it is
// queued, so another user can neither hold passes back, crowd out the pane's post, make the daemon
// scan processes nor flood its log. When the Preferences folder changes hands, the next look
// registers again for the new owner.
#pragma once

#include "dispatch.h"

// At start-up, on the main thread.
void holdApplyNotification();

// From any queue; the look and any new registration happen on the main queue, where the
// notification's handler runs.
void renewApplyNotificationIfLost();

// At exit: the registration ends and its socket is removed.
void dropApplyNotification();
