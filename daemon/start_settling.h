// Starts on a busy machine wait a moment before they are read. Most programs that start in a
// quick run of others (a build, a shell loop, a script's pipelines) are gone within milliseconds,
// and reading each one's name, executable and app identifier as it starts cost the daemon several
// times what hearing its start did. So:
//  - a start is read at once unless it is at least the fourth within `startBurst`: a target
//    started on a quiet machine, or among a few others, is taken over as before;
//  - in a quicker run, a start is read once it has run `startSettle`, or dropped unread when it
//    has gone by then;
//  - what waits is read at the next events once it is due, or when no event has come for
//    `startQuiet` (longer than `startSettle`, so that in a steady run of starts the timer never
//    fires and costs no wake-up);
//  - a pass, a check tick or the patrol that looks at the process table first has the table learn
//    what waits, so they find exactly what a scan would.
// A `startSettle` of 0 reads every start at once. All on `debounceQueue`.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "dispatch.h"

struct SettlingStarts {
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    int32_t pid;
    Clock::time_point heard;
  };
  std::vector<Waiting> waiting;  // oldest first
  // The three starts heard last, the latest first.
  std::array<Clock::time_point, 3> lastStarts{};
  // Reads what waits once the events pause; armed only while something waits.
  dispatch::SourcePtr timer;
};

// A start just heard: true when it is left to settle (the caller reads nothing now).
bool letStartSettle(int32_t pid);
// A later event of `pid` was read at once: its waiting start is done with.
void forgetSettlingStart(int32_t pid);
// The waiting starts that are due, oldest first, of processes that still run; they stop waiting,
// and those that have gone are dropped.
std::vector<int32_t> takeSettledStarts();
// The pids that wait.
std::vector<int32_t> settlingStarts();
// After each run of events: while something waits, `readDue` runs on `debounceQueue` once no
// event has come for `startQuiet`.
void settleLater(const dispatch::Work &readDue);
