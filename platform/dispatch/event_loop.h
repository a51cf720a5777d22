// The engine behind every queue: a work list, timers and read sources served by one thread that
// sleeps in ppoll() on an eventfd plus the read sources' descriptors, with the timeout of the
// latest moment the earliest timer may fire. Nothing wakes an idle loop.
#pragma once

#include <poll.h>

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "source_state.h"
#include "unique_fd.h"

namespace dispatch::detail {

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop &) = delete;
  EventLoop &operator=(const EventLoop &) = delete;

  bool valid() const { return bool(wakeFd); }

  void submit(Work work);
  void submitAfter(Nanoseconds delay, Work work);

  void setHandler(const std::shared_ptr<SourceState> &source, Work handler);
  void setTimer(const std::shared_ptr<SourceState> &source, Nanoseconds start, Nanoseconds interval,
                Nanoseconds leeway);
  void resume(const std::shared_ptr<SourceState> &source);
  void cancel(const std::shared_ptr<SourceState> &source);
  bool isCancelled(const std::shared_ptr<SourceState> &source);

  // Runs work, timers and read sources on the calling thread until stop(), or until release()
  // and nothing is left to do. A second thread calling serve() at the same time returns at once.
  void serve();
  // Ends the serve() in progress, or the next one if none is.
  void stop();
  // The owner is gone: finish what was submitted, then let serve() end.
  void release();
  bool isServingThread();
  // The manual clock moved (wake when a timer is due by now) or went (`always`: sleep anew on the
  // monotonic clock).
  void clockMoved(bool always);

 private:
  using Lock = std::unique_lock<std::mutex>;

  // Each returns a reference the caller must drop after unlocking: destroying a source's
  // handler may run user destructors that call back into this loop.
  [[nodiscard]] std::shared_ptr<SourceState> updateRegistration(const std::shared_ptr<SourceState> &source);
  // True when the caller must write the eventfd after unlocking.
  [[nodiscard]] bool needsWake();
  void wake();

  bool finished() const;
  Clock::time_point latestWake() const;
  void runDueTimers();
  void sleepUntilEvent();
  void runReadSource(const std::shared_ptr<SourceState> &source);

  std::mutex mutex;
  std::deque<Work> work;
  std::vector<std::shared_ptr<SourceState>> sources;
  linux_util::UniqueFd wakeFd;
  bool wakePending = false;
  bool stopRequested = false;
  bool released = false;
  bool serving = false;
  std::thread::id servingThread;

  // Only touched by the serving thread; kept to avoid allocating on every sleep.
  std::vector<pollfd> pollSet;
  std::vector<std::shared_ptr<SourceState>> polledSources;
};

}  // namespace dispatch::detail
