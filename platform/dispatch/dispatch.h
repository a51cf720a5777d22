// Serial work queues, timer sources and the main run loop (a small stand-in for libdispatch).
//
// Contract:
//  - A serial queue runs submitted work one item at a time, in submission order, on one thread
//    of its own. The main queue is served by the thread that calls RunLoop::run().
//  - A timer source fires its handler on its queue: first `start` after set_timer, then every
//    `interval` (or once, with interval FOREVER), no earlier than due and at most `leeway` late
//    under normal load. Timers are created suspended; resume() starts them.
//  - cancel(): after it returns on the timer's own queue, the handler never runs again; called from
//    another thread, at most a run already in progress may finish.
//  - A read source runs its handler on its queue whenever its file descriptor is readable.
//  - Idle queues sleep: no wake-ups without work or a due timer.
// Work items are std::function; nothing here throws across the boundary.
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

void async(const QueuePtr &queue, Work work);
// Runs `work` on the queue and waits for it. Must not be called from that queue itself.
void sync(const QueuePtr &queue, Work work);
void after(Nanoseconds delay, const QueuePtr &queue, Work work);

class Source;
using SourcePtr = std::shared_ptr<Source>;

SourcePtr source_timer_create(const QueuePtr &queue);
void source_set_timer(const SourcePtr &timer, Nanoseconds start, Nanoseconds interval, Nanoseconds leeway);
SourcePtr source_read_create(int fd, const QueuePtr &queue);
void source_set_event_handler(const SourcePtr &source, Work handler);
void resume(const SourcePtr &source);
void source_cancel(const SourcePtr &source);
bool source_testcancel(const SourcePtr &source);

// The main thread's run loop: serves the main queue until stop() (normally for ever).
struct RunLoop {
  static void run();
  static void stop();
};

}  // namespace dispatch
