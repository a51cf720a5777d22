#include "daemon.h"

#include <cstdio>
#include <cstdlib>

#include "daemon_signals.h"
#include "daemon_startup.h"

namespace {

std::atomic<Daemon *> running{nullptr};

}  // namespace

Daemon::Daemon(SchedulingTimings timings) : timings(timings) {
  Daemon *none = nullptr;
  if (!running.compare_exchange_strong(none, this)) {
    fputs("vantrelld: a second daemon object in one process\n", stderr);
    abort();
  }
}

Daemon::~Daemon() {
  // Events and timers end on the queue they run on, so none is in the middle of its work.
  if (debounce.queue) {
    dispatch::sync(debounce.queue, [this] {
      events.monitor.reset();
      for (const dispatch::SourcePtr &timer :
           {tables.debounceTimer, tables.patrolTimer, tables.giveBackTimer, settlingStarts.timer}) {
        if (timer) dispatch::source_cancel(timer);
      }
      for (const auto &[name, timer] : tables.checkTimers) dispatch::source_cancel(timer);
      std::lock_guard<std::mutex> guard(strongLocks.mutex);
      if (strongLocks.lookTimer) dispatch::source_cancel(strongLocks.lookTimer);
    });
  }
  // Work already handed to the worker may still report back to the debounce queue: let it.
  if (worker.queue) dispatch::sync(worker.queue, [] {});
  // A round of check ticks ends on the queue whose thread holds its batch open.
  if (debounce.queue) dispatch::sync(debounce.queue, [this] { checkRound.reset(); });
  running.store(nullptr);
}

void Daemon::run() {
  handleDaemonSignals();
  startDaemon();
  dispatch::RunLoop::run();
}

Daemon &currentDaemon() {
  Daemon *daemon = running.load();
  if (daemon == nullptr) {
    fputs("vantrelld: no daemon object is running\n", stderr);
    abort();
  }
  return *daemon;
}
