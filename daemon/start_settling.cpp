/*
 * Sorts process starts into those to read at once and those to hold back. letStartSettle queues a
 * start that comes in a burst, takeSettledStarts hands out the due ones that still run, and
 * settleLater keeps one timer for when events pause. They share the daemon's SettlingStarts
 * without a lock, so settling() checks for the debounce queue on every access.
 */
#include "start_settling.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "daemon.h"
#include "daemon_queues.h"
#include "queue_check.h"
#include "scheduling_timings.h"

namespace {

using Clock = SettlingStarts::Clock;

SettlingStarts &settling() {
  ON_QUEUE_ONLY(debounceQueue());
  return currentDaemon().settlingStarts;
}

// A zombie still counts: it is read as an ordinary start would have been.
bool stillRuns(int32_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

bool letStartSettle(int32_t pid) {
  SettlingStarts &state = settling();
  const SchedulingTimings timings = schedulingTimings();
  const Clock::time_point now = dispatch::now();
  // back() is the third start before this one, so it is read before the shift below drops it. With
  // starts at 0, 5, 10 and 15 ms, the fourth sees 15 - 0 < 20 and counts as busy.
  const bool busy = now - state.lastStarts.back() < timings.startBurst;
  std::copy_backward(state.lastStarts.begin(), state.lastStarts.end() - 1, state.lastStarts.end());
  state.lastStarts.front() = now;
  if (timings.startSettle.count() == 0 || !busy) return false;
  // A reused pid must not wait twice. Appending keeps the list oldest first, which
  // takeSettledStarts relies on.
  forgetSettlingStart(pid);
  state.waiting.push_back({pid, now});
  return true;
}

void forgetSettlingStart(int32_t pid) {
  std::vector<SettlingStarts::Waiting> &waiting = settling().waiting;
  std::erase_if(waiting, [pid](const SettlingStarts::Waiting &start) { return start.pid == pid; });
}

std::vector<int32_t> takeSettledStarts() {
  std::vector<SettlingStarts::Waiting> &waiting = settling().waiting;
  const Clock::time_point settledBefore = dispatch::now() - schedulingTimings().startSettle;
  // Ends at the first start still too young: at 10 ms with a settle of 3 ms, one heard at 7 is due
  // and one heard at 8 stays.
  const auto due = std::find_if(waiting.begin(), waiting.end(),
                                [&](const SettlingStarts::Waiting &start) { return start.heard > settledBefore; });
  std::vector<int32_t> settled;
  for (auto start = waiting.begin(); start != due; ++start) {
    if (stillRuns(start->pid)) settled.push_back(start->pid);
  }
  waiting.erase(waiting.begin(), due);
  return settled;
}

std::vector<int32_t> settlingStarts() {
  std::vector<int32_t> pids;
  for (const SettlingStarts::Waiting &start : settling().waiting) pids.push_back(start.pid);
  return pids;
}

void settleLater(const dispatch::Work &readDue) {
  SettlingStarts &state = settling();
  if (state.waiting.empty() && !state.timer) return;
  if (!state.timer) {
    state.timer = dispatch::source_timer_create(debounceQueue());
    // Only the call that creates the timer installs its readDue; later calls just move the
    // deadline.
    dispatch::source_set_event_handler(state.timer, readDue);
    dispatch::resume(state.timer);
  }
  // Set from the queue's own thread, this costs no wake-up: while events keep coming the timer
  // is pushed on and never fires, and what waits is read with them.
  const dispatch::Nanoseconds start = state.waiting.empty() ? dispatch::FOREVER : schedulingTimings().startQuiet;
  dispatch::source_set_timer(state.timer, start, dispatch::FOREVER, dispatch::Nanoseconds(0));
}
