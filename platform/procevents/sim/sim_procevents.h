// Simulated process events for tests: link procevents_sim instead of procevents_linux, then post
// the events a test wants every monitor to see.
#pragma once

#include <vector>

#include "procevents.h"

namespace simprocevents {

// Delivers `events` as one batch to every live monitor, on its queue. Batches larger than
// kMaxBatch are split as the real system splits them.
void post(const std::vector<procevents::Event> &events);

// From now on monitor_create fails with `error`, as on a system without process events;
// 0 makes it work again.
void failCreation(int error);

// How many monitors are live.
size_t monitorCount();

}  // namespace simprocevents
