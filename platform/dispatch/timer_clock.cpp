/*
 * Supplies the time timers use, switching between the monotonic clock and a tick count that a
 * ManualClock moves. Loops enter themselves in a shared set, and each change of the manual clock
 * is passed to all of them through clockMoved().
 */
#include "timer_clock.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "event_loop.h"
#include "manual_clock.h"

namespace dispatch::detail {
namespace {

std::atomic<bool> manual{false};
std::atomic<Clock::rep> manualTicks{0};

struct Watchers {
  std::mutex mutex;
  std::unordered_set<EventLoop *> loops;
};

// Never destroyed: a queue's thread may end its loop while the process exits.
Watchers &watchers() {
  static Watchers *const instance = new Watchers;
  return *instance;
}

enum class Wake { whenDue, always };

void tellLoops(Wake which) {
  Watchers &all = watchers();
  // Held across the calls, so once unwatchClock() returns no call into that loop is still running.
  // For the same reason clockMoved() must not watch or unwatch.
  std::lock_guard<std::mutex> guard(all.mutex);
  for (EventLoop *loop : all.loops) loop->clockMoved(which == Wake::always);
}

}  // namespace

Clock::time_point now() {
  if (manual.load()) return Clock::time_point(Clock::duration(manualTicks.load()));
  return Clock::now();
}

bool clockIsManual() { return manual.load(); }

void watchClock(EventLoop *loop) {
  Watchers &all = watchers();
  std::lock_guard<std::mutex> guard(all.mutex);
  all.loops.insert(loop);
}

void unwatchClock(EventLoop *loop) {
  Watchers &all = watchers();
  std::lock_guard<std::mutex> guard(all.mutex);
  all.loops.erase(loop);
}

}  // namespace dispatch::detail

namespace dispatch {

ManualClock::ManualClock() {
  // Ticks are stored before the flag, or a reader could see manual time still at its old count.
  detail::manualTicks = detail::Clock::now().time_since_epoch().count();
  detail::manual = true;
}

ManualClock::~ManualClock() {
  // Cleared before the loops are told, so they work out their sleep from the monotonic clock.
  detail::manual = false;
  // Loops asleep without a timeout must work one out from the monotonic clock again.
  detail::tellLoops(detail::Wake::always);
}

void ManualClock::advance(Nanoseconds span) {
  detail::manualTicks += std::chrono::duration_cast<detail::Clock::duration>(span).count();
  detail::tellLoops(detail::Wake::whenDue);
}

std::chrono::steady_clock::time_point ManualClock::now() const { return detail::now(); }

}  // namespace dispatch
