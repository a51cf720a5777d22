// The daemon's two serial queues. `debounceQueue` runs apply passes, check-timer ticks and patrol
// ticks and alone touches the target tables; `workerQueue` runs restores and the patrol's work
// on copies handed to it. Both are made on first use, from any thread.
#pragma once

#include "dispatch.h"

const dispatch::QueuePtr &debounceQueue();
const dispatch::QueuePtr &workerQueue();
