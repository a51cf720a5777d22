// Serial work queues, timer sources and the main run loop (a small stand-in for libdispatch).
//
// Contract:
//  - A serial queue runs submitted work one item at a time, in submission order, on one thread
//    of its own. The main queue is served by the thread that calls RunLoop::run().
//  - A timer source fires its handler on its queue: first `start` after set_timer, then every
//    `interval` (or once, with interval FOREVER), never before it is due and at most `leeway` late
//    under normal load; timers whose windows overlap fire together. A start of FOREVER never fires.
//    set_timer on an armed timer restarts it from now. Missed periods are merged into one run.
//  - Sources are created suspended; resume() starts them (a second resume does nothing).
//  - cancel(): after it returns on the source's own queue, the handler never runs again; called from
//    another thread, at most a run already in progress may finish. Cancel drops the handler.
//  - Dropping the last reference to a source cancels it; a source lives as long as someone holds it.
//  - A read source runs its handler on its queue whenever its file descriptor is readable; the
//    handler reads (level-triggered). The descriptor stays the caller's: close it after cancel.
//  - A signal source runs its handler on its queue after its signal arrived; arrivals close together
//    may be merged into fewer runs, never into none. While it lives the signal is caught (it no
//    longer kills, stops or is ignored) in every thread; cancel gives the signal its earlier
//    disposition back. One source per signal at a time. The signal handler itself only wakes the
//    queue, so the handler may do any work.
//  - Idle queues sleep: no wake-ups without work, a readable source or a due timer.
//  - A queue whose last reference is dropped finishes its submitted work and pending after() work,
//    then its thread ends.
// Work items are std::function; nothing here throws across the boundary. A null queue or source
// argument is ignored; queue_create gives null (errno set) when no thread or descriptor can be had.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace dispatch {

using Work = std::function<void()>;
using Nanoseconds = std::chrono::nanoseconds;
constexpr Nanoseconds FOREVER = Nanoseconds::max();
constexpr int64_t NSEC_PER_MSEC = 1000000;
constexpr int64_t NSEC_PER_SEC = 1000000000;

class Queue;
using QueuePtr = std::shared_ptr<Queue>;

QueuePtr queue_create(const char *label);
QueuePtr main_queue();
const char *queue_get_label(const QueuePtr &queue);
// Returns when the caller runs on `queue` (work, a handler, or the run loop of the main queue);
// otherwise writes the queue's label to standard error and aborts.
void assert_queue(const QueuePtr &queue);

void async(const QueuePtr &queue, Work work);
// Runs `work` on the queue and waits for it. Called from that queue itself it runs the work at
// once instead of waiting for ever.
void sync(const QueuePtr &queue, Work work);
void after(Nanoseconds delay, const QueuePtr &queue, Work work);
// The time timers are measured against: the monotonic clock, or a test's ManualClock while one
// stands in. Work that compares times with its own timers' reads this.
std::chrono::steady_clock::time_point now();

class Source;
using SourcePtr = std::shared_ptr<Source>;

SourcePtr source_timer_create(const QueuePtr &queue);
void source_set_timer(const SourcePtr &timer, Nanoseconds start, Nanoseconds interval, Nanoseconds leeway);
// Null when fd is negative.
SourcePtr source_read_create(int fd, const QueuePtr &queue);
// Null (errno set) for a signal that cannot be caught, or EBUSY while another source has it.
SourcePtr source_signal_create(int signo, const QueuePtr &queue);
void source_set_event_handler(const SourcePtr &source, Work handler);
void resume(const SourcePtr &source);
void source_cancel(const SourcePtr &source);
bool source_testcancel(const SourcePtr &source);

// The main thread's run loop: serves the main queue until stop() (normally for ever).
// stop() may come from any thread (not from a signal handler); a stop that arrives before run()
// makes that next run() return at once, so a starter and a stopper never race.
struct RunLoop {
  static void run();
  static void stop();
};

}  // namespace dispatch
