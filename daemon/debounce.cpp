/*
 * Computes when a burst's pass is due and keeps a single one-shot timer armed for that moment,
 * replaced at each request.
 */
#include "debounce.h"

#include <algorithm>

#include "daemon_queues.h"
#include "queue_check.h"
#include "scheduling_timings.h"
#include "target_tables.h"

// With a quiet period of 2 s and a maximum wait of 10 s, requests at 0 s and 9 s give min(11, 10):
// the pass is due at 10 s.
Debounce::Clock::time_point Debounce::request(Clock::time_point now, Clock::duration quiet, Clock::duration maxWait) {
  if (!burstStart_) burstStart_ = now;
  return std::min(now + quiet, *burstStart_ + maxWait);
}

void requestDebouncedPass(TargetTables &tables, dispatch::Work pass) {
  ON_QUEUE_ONLY(debounceQueue());
  const SchedulingTimings timings = schedulingTimings();
  const Debounce::Clock::time_point now = Debounce::Clock::now();
  const Debounce::Clock::time_point due = tables.debounce.request(now, timings.debounce, timings.debounceMaxWait);
  // Without this the earlier request's timer could still fire and run a pass of its own.
  if (tables.debounceTimer) dispatch::source_cancel(tables.debounceTimer);
  tables.debounceTimer = dispatch::source_timer_create(debounceQueue());
  // A request handled late (the queue was busy with a pass) may find its burst's pass overdue.
  dispatch::source_set_timer(tables.debounceTimer, std::max(dispatch::Nanoseconds(0), due - now), dispatch::FOREVER,
                             dispatch::Nanoseconds(0));
  // The burst ends before the pass runs, so a request made during the pass opens a new one.
  // `tables` is held by reference and must outlive the timer.
  dispatch::source_set_event_handler(tables.debounceTimer, [&tables, pass = std::move(pass)] {
    tables.debounce.passStarted();
    pass();
  });
  dispatch::resume(tables.debounceTimer);
}
