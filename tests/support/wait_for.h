// Waiting in a test for what another thread or process does.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Checks `condition` every millisecond or two until it holds or `limit` has passed, and says whether
// it held. The limit only keeps a broken build from hanging; it is never a measure of speed.
inline bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test_support
