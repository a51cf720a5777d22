// What an event loop knows about one timer or read source. Every field but `kind` and `fd` is
// guarded by the mutex of the loop that owns the source.
#pragma once

#include <chrono>
#include <memory>

#include "dispatch.h"

namespace dispatch::detail {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point NEVER = Clock::time_point::max();

// A signal source is a read source on its signal's self-pipe, which the loop empties before each
// run of the handler.
enum class SourceKind { timer, read, signal };

struct SourceState {
  SourceState(SourceKind kind, int fd, int signo = 0) : kind(kind), fd(fd), signo(signo) {}

  bool watchesDescriptor() const { return kind != SourceKind::timer; }

  const SourceKind kind;
  const int fd;
  const int signo;  // signal sources only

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
