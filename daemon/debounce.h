// The debounce of apply requests: a pass runs once the requests pause for the quiet period, and
// no later than the maximum wait after the first request of a burst, however the requests go on,
// so a steady stream of requests cannot hold passes back. The pass ends the burst; the next
// request starts a new one.
#pragma once

#include <chrono>
#include <optional>

#include "dispatch.h"

struct TargetTables;

class Debounce {
 public:
  using Clock = std::chrono::steady_clock;

  // A request at `now`: when the pass that answers it is due.
  Clock::time_point request(Clock::time_point now, Clock::duration quiet, Clock::duration maxWait);
  // The pass is starting: the requests so far are answered by it.
  void passStarted() { burstStart_.reset(); }

 private:
  std::optional<Clock::time_point> burstStart_;
};

// On `debounceQueue`: notes a request made now and re-arms `tables.debounceTimer` to run `pass`
// when it is due.
void requestDebouncedPass(TargetTables &tables, dispatch::Work pass);
