// Serving the main queue from a test until a condition holds.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Serves the main queue until `done` holds or `limit` passes; returns done().
bool runMainQueueUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace test_support
