// The time timers are measured against: the monotonic clock, or a ManualClock while a test has one.
#pragma once

#include "source_state.h"

namespace dispatch::detail {

class EventLoop;

Clock::time_point now();
// While a ManualClock stands in, time only moves when the test moves it: a loop then sleeps
// without a timeout and is woken by the move that makes its next timer due.
bool clockIsManual();

// Loops to tell when a manual clock moves or goes.
void watchClock(EventLoop *loop);
void unwatchClock(EventLoop *loop);

}  // namespace dispatch::detail
