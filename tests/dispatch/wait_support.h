// Waiting helpers for the dispatch tests.
#pragma once

#include <chrono>

#include "dispatch.h"
#include "wait_for.h"

namespace dispatch_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using test_support::waitFor;

// Lets everything already submitted to the queue run.
inline void drain(const dispatch::QueuePtr &queue) { dispatch::sync(queue, [] {}); }

}  // namespace dispatch_test
