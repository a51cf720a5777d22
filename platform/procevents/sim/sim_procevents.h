// Simulated process events for tests: link procevents_sim instead of procevents_linux, then post
// the events a test wants every monitor to see.
#pragma once

#include <vector>

#include "procevents.h"

namespace simprocevents {

// Delivers `events` as one batch to every live monitor, on its queue. Batches larger than
// kMaxBatch are split as the real system splits them. After a `lost`, the batch read when
// nothing else waits ends with `drained`, as the real reader marks it; `moreWaiting` stands for
// a flood that keeps events waiting behind this batch.
void post(const std::vector<procevents::Event> &events, bool moreWaiting = false);

// From now on monitor_create fails with `error`, as on a system without process events;
// 0 makes it work again.
void failCreation(int error);

// How many monitors are live.
size_t monitorCount();

}  // namespace simprocevents
