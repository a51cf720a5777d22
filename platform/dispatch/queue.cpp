#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "queue_internals.h"
#include "timer_clock.h"

namespace dispatch {

QueuePtr queue_create(const char *label) {
  auto loop = std::make_shared<detail::EventLoop>();
  if (!loop->valid()) return nullptr;  // errno from eventfd
  std::string name = label != nullptr ? label : "";
  try {
    std::thread([loop, name] {
      // Linux keeps 15 characters of a thread name; enough to tell queues apart in top -H.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      loop->serve();
    }).detach();
  } catch (const std::system_error &error) {
    errno = error.code().value();
    return nullptr;
  }
  return std::make_shared<Queue>(std::move(name), std::move(loop));
}

QueuePtr main_queue() {
  // Never destroyed: queue threads may still post to it while the process exits.
  static const QueuePtr *const queue = new QueuePtr(std::make_shared<Queue>("main", std::make_shared<detail::EventLoop>()));
  return *queue;
}

const char *queue_get_label(const QueuePtr &queue) { return queue ? queue->label.c_str() : ""; }

void assert_queue(const QueuePtr &queue) {
  if (queue && queue->loop->isServingThread()) return;
  fprintf(stderr, "dispatch: not running on queue \"%s\"\n", queue_get_label(queue));
  abort();
}

void async(const QueuePtr &queue, Work work) {
  if (queue) queue->loop->submit(std::move(work));
}

void sync(const QueuePtr &queue, Work work) {
  if (!queue) return;
  if (queue->loop->isServingThread()) {
    if (work) work();
    return;
  }
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  queue->loop->submit([&] {
    if (work) work();
    // Notified under the lock: the waiter cannot return and destroy these before we let go.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();
  });
  std::unique_lock<std::mutex> lock(mutex);
  finished.wait(lock, [&] { return done; });
}

void after(Nanoseconds delay, const QueuePtr &queue, Work work) {
  if (queue) queue->loop->submitAfter(delay, std::move(work));
}

std::chrono::steady_clock::time_point now() { return detail::now(); }

void RunLoop::run() { main_queue()->loop->serve(); }

void RunLoop::stop() { main_queue()->loop->stop(); }

}  // namespace dispatch
