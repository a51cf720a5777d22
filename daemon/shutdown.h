// The daemon's two ways out: a stop that was asked for (SIGTERM, SIGINT) and a fault it cannot
// work around. Neither returns.
#pragma once

// What the daemon set in the kernel and hands back before it goes: every process moved back out
// of the daemon's memory cgroups and those cgroups removed. Runs while both queues stand still.
void releaseKernelStateAtExit();

// On the main queue, for SIGTERM or SIGINT (`signalName`): waits until neither queue is in the
// middle of a pass or a restore and holds both still, hands back what the daemon set, removes its
// notification socket, logs one line and exits 0.
void stopDaemonOnRequest(const char *signalName);

// From any thread, after the caller logged why: removes the notification socket and exits
// non-zero at once, so that the service manager starts the daemon again.
[[noreturn]] void exitDaemonAfterFault();
