// A clock for tests that stands in for the monotonic clock dispatch timers read. While one lives,
// time moves only when advance() is called, so a test sees a timer fire (or stay silent) at the
// moment it chooses, without waiting for it. Production never makes one: timers then read the
// monotonic clock.
//
// Contract:
//  - One at a time. It starts at the monotonic clock's now, so timers armed before keep their due
//    times; when it goes, timers read the monotonic clock again.
//  - advance() moves time on and wakes every queue whose next timer is due by then (leeway
//    counted as with real time); it does not wait for the handlers. A queue runs them before the
//    work submitted after its next item, so a test that wants them done syncs with the queue twice.
//  - after() delays and set_timer starts count from this clock too.
#pragma once

#include <chrono>

#include "dispatch.h"

namespace dispatch {

class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock &) = delete;
  ManualClock &operator=(const ManualClock &) = delete;

  void advance(Nanoseconds span);
  std::chrono::steady_clock::time_point now() const;
};

}  // namespace dispatch
