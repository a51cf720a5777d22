// Waiting helpers for the dispatch tests: generous limits that only stop a broken build from
// hanging, never a measure of speed.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "dispatch.h"

namespace dispatch_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kPatience = std::chrono::seconds(10);

template <typename Predicate>
bool eventually(Predicate predicate) {
  const auto giveUp = Clock::now() + kPatience;
  while (!predicate()) {
    if (Clock::now() > giveUp) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// Lets everything already submitted to the queue run.
inline void drain(const dispatch::QueuePtr &queue) { dispatch::sync(queue, [] {}); }

}  // namespace dispatch_test
