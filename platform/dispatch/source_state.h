// What an event loop knows about one timer or read source. Every field but `kind` and `fd` is
// guarded by the mutex of the loop that owns the source.
#pragma once

#include <chrono>
#include <memory>

#include "dispatch.h"

namespace dispatch::detail {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point NEVER = Clock::time_point::max();

enum class SourceKind { timer, read };

struct SourceState {
  SourceState(SourceKind kind, int fd) : kind(kind), fd(fd) {}

  const SourceKind kind;
  const int fd;

  // Shared so that a run in progress keeps its handler alive while cancel or a new handler
  // replaces it from another thread.
  std::shared_ptr<const Work> handler;
  bool resumed = false;
  bool cancelled = false;
  bool registered = false;  // in the loop's list of live sources

  // Timers only: NEVER while disarmed.
  Clock::time_point due = NEVER;
  Nanoseconds interval = FOREVER;
  Nanoseconds leeway{0};
};

}  // namespace dispatch::detail
