// Moving a dispatch ManualClock from a test and waiting until a queue has run what became due.
#pragma once

#include "dispatch.h"
#include "manual_clock.h"

namespace test_support {

// Returns once `queue` has run every timer that was due when it was called. A woken queue runs its
// submitted work first and its due timers after it, so it takes a second item to follow them.
inline void runDueTimers(const dispatch::QueuePtr &queue) {
  dispatch::sync(queue, [] {});
  dispatch::sync(queue, [] {});
}

// Moves `clock` on by `span` and lets `queue` run the timers that became due.
inline void advance(dispatch::ManualClock &clock, dispatch::Nanoseconds span, const dispatch::QueuePtr &queue) {
  clock.advance(span);
  runDueTimers(queue);
}

}  // namespace test_support
