// Listening to the system's process events, so that a target is taken over the moment it starts
// (see process_events_handling.h). Passes, check timers and the patrol go on as before; without
// process events the daemon says so once and relies on them alone.
#pragma once

// At start-up, before the run loop: events are then handled on `debounceQueue`.
void startProcessEvents();

// On `debounceQueue`, after anything that may have changed the targets' known processes: only
// their exits are reported from now on, so other programs' exits never wake the daemon.
void watchExitsOfKnownTargets();

// Tests only: stops listening, as before startProcessEvents.
void stopProcessEventsForTesting();
