// Following targets through the system's process events, on `debounceQueue`:
//  - a process that starts or is renamed and whose name or bundle identifier is a target's is
//    taken over at once, exactly as an apply pass would take it over, unless the target already
//    has its process by the lookup rule (an earlier listed one that still runs as the target);
//  - when a target's process exits, or execs or is renamed into something else, the target is
//    looked up again, so it is cleared (exited line) or follows another copy as a pass would;
//  - lost events bring one ordinary apply pass, once the events that waited have all been read.
//  - every start, rename and exit heard keeps the process table (target_processes.h); a loss
//    drops it until everything waiting has been read.
// Only targets of the last apply pass count, and only while it found the daemon enabled.
// Events of other processes cost one read of the process's name and start, one of its
// executable's path, for executables inside an app folder of a process that may be a target the
// folder's cached identifier, and for a process that may be a target its Linux app identifier
// (flatpak root, cgroup, environment), remembered per process start; another user's process
// never has its folder or identifier looked at.
// A start in a quick run of others is read only once it has settled, and not at all when it has
// gone by then (start_settling.h).
#pragma once

#include <span>

#include "procevents.h"

void handleProcessEvents(std::span<const procevents::Event> events);
