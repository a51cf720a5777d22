#include "event_loop.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "signal_pipes.h"
#include "timer_clock.h"

namespace dispatch::detail {
namespace {

Clock::time_point addSaturating(Clock::time_point point, Nanoseconds amount) {
  if (point == NEVER || amount == FOREVER) return NEVER;
  if (amount > NEVER - point) return NEVER;
  return point + std::chrono::duration_cast<Clock::duration>(amount);
}

// Keeps the timer's phase: a period that was missed entirely is skipped, not run twice.
Clock::time_point nextDue(Clock::time_point due, Nanoseconds interval, Clock::time_point now) {
  Clock::time_point next = addSaturating(due, interval);
  if (next > now) return next;
  const auto behind = std::chrono::duration_cast<Nanoseconds>(now - due);
  const int64_t periods = behind.count() / interval.count() + 1;
  if (periods > FOREVER.count() / interval.count()) return NEVER;
  return addSaturating(due, interval * periods);
}

timespec toTimespec(Nanoseconds span) {
  timespec out{};
  out.tv_sec = static_cast<time_t>(span.count() / NSEC_PER_SEC);
  out.tv_nsec = static_cast<long>(span.count() % NSEC_PER_SEC);
  return out;
}

}  // namespace

EventLoop::EventLoop() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { watchClock(this); }

EventLoop::~EventLoop() { unwatchClock(this); }

bool EventLoop::needsWake() {
  // The serving thread looks at its lists again before it sleeps, so it needs no wake-up.
  if (wakePending || std::this_thread::get_id() == servingThread) return false;
  wakePending = true;
  return true;
}

void EventLoop::wake() {
  const uint64_t one = 1;
  ssize_t written;
  do {
    written = write(wakeFd.get(), &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

void EventLoop::submit(Work work) {
  bool mustWake;
  {
    Lock lock(mutex);
    this->work.push_back(std::move(work));
    mustWake = needsWake();
  }
  if (mustWake) wake();
}

void EventLoop::submitAfter(Nanoseconds delay, Work work) {
  auto timer = std::make_shared<SourceState>(SourceKind::timer, -1);
  timer->handler = std::make_shared<const Work>(std::move(work));
  timer->resumed = true;
  timer->due = addSaturating(now(), std::max(delay, Nanoseconds::zero()));
  bool mustWake;
  {
    Lock lock(mutex);
    (void)updateRegistration(timer);
    mustWake = needsWake();
  }
  if (mustWake) wake();
}

std::shared_ptr<SourceState> EventLoop::updateRegistration(const std::shared_ptr<SourceState> &source) {
  const bool live = source->resumed && !source->cancelled && (source->watchesDescriptor() || source->due != NEVER);
  if (live == source->registered) return nullptr;
  source->registered = live;
  if (live) {
    sources.push_back(source);
    return nullptr;
  }
  auto found = std::find(sources.begin(), sources.end(), source);
  std::shared_ptr<SourceState> removed = std::move(*found);
  sources.erase(found);
  return removed;
}

void EventLoop::setHandler(const std::shared_ptr<SourceState> &source, Work handler) {
  auto replacement = std::make_shared<const Work>(std::move(handler));
  Lock lock(mutex);
  if (source->cancelled) return;
  source->handler.swap(replacement);
  lock.unlock();  // the old handler dies here, outside the lock
}

void EventLoop::setTimer(const std::shared_ptr<SourceState> &source, Nanoseconds start, Nanoseconds interval,
                         Nanoseconds leeway) {
  if (source->kind != SourceKind::timer) return;
  std::shared_ptr<SourceState> removed;
  bool mustWake;
  {
    Lock lock(mutex);
    if (source->cancelled) return;
    source->due = addSaturating(now(), std::max(start, Nanoseconds::zero()));
    // A zero or negative period would make the phase arithmetic divide by zero.
    source->interval = std::max(interval, Nanoseconds(1));
    source->leeway = std::max(leeway, Nanoseconds::zero());
    removed = updateRegistration(source);
    mustWake = needsWake();
  }
  if (mustWake) wake();
}

void EventLoop::resume(const std::shared_ptr<SourceState> &source) {
  bool mustWake;
  {
    Lock lock(mutex);
    if (source->resumed || source->cancelled) return;
    source->resumed = true;
    (void)updateRegistration(source);
    mustWake = needsWake();
  }
  if (mustWake) wake();
}

void EventLoop::cancel(const std::shared_ptr<SourceState> &source) {
  std::shared_ptr<const Work> handler;
  std::shared_ptr<SourceState> removed;
  bool mustWake = false;
  {
    Lock lock(mutex);
    if (source->cancelled) return;
    source->cancelled = true;
    handler = std::move(source->handler);
    removed = updateRegistration(source);
    // A timer left in a sleeping loop's timeout costs at most one early wake-up; a descriptor
    // left in its poll set could be closed and reused by the caller, so drop it now.
    if (source->watchesDescriptor()) mustWake = needsWake();
  }
  if (mustWake) wake();
}

bool EventLoop::isCancelled(const std::shared_ptr<SourceState> &source) {
  Lock lock(mutex);
  return source->cancelled;
}

void EventLoop::stop() {
  bool mustWake;
  {
    Lock lock(mutex);
    stopRequested = true;
    mustWake = needsWake();
  }
  if (mustWake) wake();
}

void EventLoop::release() {
  bool mustWake;
  {
    Lock lock(mutex);
    released = true;
    mustWake = needsWake();
  }
  if (mustWake) wake();
}

void EventLoop::clockMoved(bool always) {
  bool mustWake;
  {
    Lock lock(mutex);
    mustWake = (always || latestWake() <= now()) && needsWake();
  }
  if (mustWake) wake();
}

bool EventLoop::isServingThread() {
  Lock lock(mutex);
  return serving && servingThread == std::this_thread::get_id();
}

bool EventLoop::finished() const { return stopRequested || (released && work.empty() && sources.empty()); }

Clock::time_point EventLoop::latestWake() const {
  Clock::time_point wakeAt = NEVER;
  for (const auto &source : sources) {
    if (source->kind == SourceKind::timer) wakeAt = std::min(wakeAt, addSaturating(source->due, source->leeway));
  }
  return wakeAt;
}

void EventLoop::serve() {
  {
    Lock lock(mutex);
    if (serving) return;
    serving = true;
    servingThread = std::this_thread::get_id();
  }
  std::deque<Work> batch;
  for (;;) {
    {
      Lock lock(mutex);
      if (finished()) {
        stopRequested = false;
        serving = false;
        servingThread = {};
        return;
      }
      batch.swap(work);
    }
    for (Work &item : batch) {
      if (item) item();
    }
    batch.clear();
    runDueTimers();
    sleepUntilEvent();
  }
}

void EventLoop::runDueTimers() {
  // An awake loop runs every timer that is due, even inside its leeway: the wake-up is paid for.
  const Clock::time_point current = now();
  for (;;) {
    std::shared_ptr<const Work> handler;
    std::shared_ptr<SourceState> retired;
    {
      Lock lock(mutex);
      std::shared_ptr<SourceState> earliest;
      for (const auto &source : sources) {
        if (source->kind == SourceKind::timer && source->due <= current && (!earliest || source->due < earliest->due)) {
          earliest = source;
        }
      }
      if (!earliest) return;
      handler = earliest->handler;
      // The next due time is set before the run, so a handler that re-arms its own timer wins.
      if (earliest->interval == FOREVER) {
        earliest->due = NEVER;
        (void)updateRegistration(earliest);
      } else {
        earliest->due = nextDue(earliest->due, earliest->interval, current);
      }
      retired = std::move(earliest);  // may be the last reference: dropped after unlocking
    }
    if (handler && *handler) (*handler)();
  }
}

void EventLoop::sleepUntilEvent() {
  timespec timeout{};
  timespec *timeoutPointer = nullptr;
  pollSet.clear();
  {
    Lock lock(mutex);
    if (!work.empty() || finished()) return;
    pollSet.push_back({wakeFd.get(), POLLIN, 0});
    for (const auto &source : sources) {
      if (!source->watchesDescriptor()) continue;
      pollSet.push_back({source->fd, POLLIN, 0});
      polledSources.push_back(source);
    }
    const Clock::time_point wakeAt = latestWake();
    const Clock::time_point current = now();
    // A manual clock's time does not pass while the loop sleeps: the move that makes a timer due wakes it.
    if (wakeAt != NEVER && (!clockIsManual() || wakeAt <= current)) {
      timeout = toTimespec(wakeAt > current ? std::chrono::duration_cast<Nanoseconds>(wakeAt - current) : Nanoseconds::zero());
      timeoutPointer = &timeout;
    }
  }
  const int ready = ppoll(pollSet.data(), pollSet.size(), timeoutPointer, nullptr);
  if (ready > 0) {
    if (pollSet[0].revents & POLLIN) {
      uint64_t count;
      (void)!read(wakeFd.get(), &count, sizeof count);
      Lock lock(mutex);
      wakePending = false;
    }
    for (size_t i = 1; i < pollSet.size(); ++i) {
      if (pollSet[i].revents & (POLLIN | POLLERR | POLLHUP)) runReadSource(polledSources[i - 1]);
    }
  }
  polledSources.clear();
}

void EventLoop::runReadSource(const std::shared_ptr<SourceState> &source) {
  std::shared_ptr<const Work> handler;
  {
    Lock lock(mutex);
    // A source cancelled since the poll (maybe by an earlier handler of this round) must not run.
    if (!source->registered) return;
    handler = source->handler;
  }
  // Emptied before the run, so a signal that arrives during it makes the next one.
  if (source->kind == SourceKind::signal) drainSignalPipe(source->fd);
  if (handler && *handler) (*handler)();
}

}  // namespace dispatch::detail
