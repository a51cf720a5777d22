// The daemon's two serial queues. `debounceQueue` runs apply passes, check-timer ticks and patrol
// ticks and alone touches the target tables; `workerQueue` runs restores and the patrol's work
// on copies handed to it. Both are made on first use, from any thread.
//
// A queue that could not be made (no thread to be had, as when the system runs out of processes)
// is tried again when work next arrives for it, a few times over some seconds; when it still
// cannot be had the daemon logs it and exits non-zero, so that the service manager starts it
// again, instead of running on with work that would silently never happen.
#pragma once

#include <mutex>

#include "dispatch.h"

// A queue of the daemon's, made when first asked for.
struct QueueSlot {
  std::mutex mutex;
  dispatch::QueuePtr queue;
};

dispatch::QueuePtr debounceQueue();
dispatch::QueuePtr workerQueue();
