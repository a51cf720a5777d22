// The daemon's timings. The program always runs with the defaults; tests give their daemon
// shorter ones so that timer behaviour shows in milliseconds.
#pragma once

#include <chrono>

struct SchedulingTimings {
  std::chrono::nanoseconds debounce = std::chrono::milliseconds(150);
  // A burst of requests that never pauses still gets its pass this long after its first request.
  std::chrono::nanoseconds debounceMaxWait = std::chrono::seconds(1);
  std::chrono::nanoseconds patrolPeriod = std::chrono::seconds(1800);
  std::chrono::nanoseconds patrolLeeway = std::chrono::seconds(5);
  // One unit of a target's `CheckInterval`.
  std::chrono::nanoseconds checkIntervalUnit = std::chrono::seconds(1);
  std::chrono::nanoseconds checkLeeway = std::chrono::seconds(1);
  // The strong lock's look at what it holds: an outside change is put back within this.
  std::chrono::nanoseconds strongLockLook = std::chrono::seconds(1);
  std::chrono::nanoseconds strongLockLeeway = std::chrono::milliseconds(100);
  // A start that is at least the fourth within `startBurst` is read once it has run
  // `startSettle`, at the next events, or once none has come for `startQuiet`
  // (start_settling.h); a `startSettle` of 0 reads every start at once.
  std::chrono::nanoseconds startBurst = std::chrono::milliseconds(20);
  std::chrono::nanoseconds startSettle = std::chrono::milliseconds(3);
  std::chrono::nanoseconds startQuiet = std::chrono::milliseconds(6);
};

// The running daemon's.
SchedulingTimings schedulingTimings();
