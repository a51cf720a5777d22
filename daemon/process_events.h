// Listening to the system's process events, so that a target is taken over the moment it starts
// (see process_events_handling.h) and passes, check timers and the patrol find their targets in
// the process table the events keep (target_processes.h); without process events the daemon says
// so once and those scan the processes themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "procevents.h"

// The daemon owns one.
struct ProcessEventsListening {
  procevents::MonitorPtr monitor;
  // The pids whose exits the monitor reports, sorted; none before the first list, when every exit
  // comes (debounce queue only).
  std::optional<std::vector<int32_t>> watchedExits;
  // Events were lost: one pass is due once everything that waited has been read (debounce queue only).
  bool passAfterLoss = false;
};

// At start-up, before the run loop: events are then handled on `debounceQueue`.
void startProcessEvents();

// On `debounceQueue`, after anything that may have changed the targets' known processes: only
// their exits are reported from now on, so other programs' exits never wake the daemon.
void watchExitsOfKnownTargets();

// Tests only: stops listening, as before startProcessEvents.
void stopProcessEventsForTesting();
