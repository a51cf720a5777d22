// The daemon's start-up, in its fixed order: the log behind both standard streams, the default
// configuration when there is none, self-protection, the first apply pass, the patrol and the
// apply notification. The caller then runs the main run loop.
#pragma once

void startDaemon();

