#include "sim_procevents.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>

namespace procevents {

class Monitor {
 public:
  Monitor(dispatch::QueuePtr queue, Handler handler) : queue(std::move(queue)), handler(std::move(handler)) {}
  const dispatch::QueuePtr queue;
  const Handler handler;
  std::optional<std::set<int32_t>> exitsOf;  // guarded by `lock` below; none: every exit
  // Guarded by `lock` too: batches posted and not yet delivered, and whether events were lost
  // since the last time nothing was waiting.
  size_t waiting = 0;
  bool catchingUp = false;

  bool delivers(const Event &event) const {
    return event.kind != Kind::exit || !exitsOf || exitsOf->count(event.pid) != 0;
  }
};

}  // namespace procevents

namespace {

std::mutex lock;
std::vector<std::weak_ptr<procevents::Monitor>> monitors;
int creationError = 0;

}  // namespace

namespace procevents {

MonitorPtr monitor_create(const dispatch::QueuePtr &queue, Handler handler) {
  if (!queue || !handler) {
    errno = EINVAL;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(lock);
  if (creationError != 0) {
    errno = creationError;
    return nullptr;
  }
  auto monitor = std::make_shared<Monitor>(queue, std::move(handler));
  monitors.push_back(monitor);
  return monitor;
}

int watch_exits(const MonitorPtr &monitor, std::span<const int32_t> pids) {
  if (!monitor) {
    errno = EINVAL;
    return -1;
  }
  std::lock_guard<std::mutex> guard(lock);
  if (pids.size() > kMaxWatchedExits) {
    monitor->exitsOf.reset();
  } else {
    monitor->exitsOf.emplace(pids.begin(), pids.end());
  }
  return 0;
}

}  // namespace procevents

namespace simprocevents {

namespace {

// What the reader finds in one batch, with the mark the real reader adds once it has caught up
// with a loss: a batch of its own when the batch is full.
std::vector<std::vector<procevents::Event>> read(procevents::Monitor &monitor, std::vector<procevents::Event> batch,
                                                 bool moreWaiting) {
  std::lock_guard<std::mutex> guard(lock);
  --monitor.waiting;
  const bool lost = std::any_of(batch.begin(), batch.end(), [](const auto &event) { return event.kind == procevents::Kind::lost; });
  monitor.catchingUp = monitor.catchingUp || lost;
  std::vector<std::vector<procevents::Event>> runs{std::move(batch)};
  if (monitor.catchingUp && monitor.waiting == 0 && !moreWaiting) {
    monitor.catchingUp = false;
    if (runs.back().size() == procevents::kMaxBatch) runs.emplace_back();
    runs.back().push_back({procevents::Kind::drained, 0});
  }
  return runs;
}

}  // namespace

void post(const std::vector<procevents::Event> &events, bool moreWaiting) {
  std::lock_guard<std::mutex> guard(lock);
  std::erase_if(monitors, [](const auto &monitor) { return monitor.expired(); });
  for (const auto &weak : monitors) {
    const procevents::MonitorPtr monitor = weak.lock();
    if (!monitor) continue;
    // What the kernel would let through this monitor's filter.
    std::vector<procevents::Event> delivered;
    std::copy_if(events.begin(), events.end(), std::back_inserter(delivered),
                 [&](const procevents::Event &event) { return monitor->delivers(event); });
    for (size_t start = 0; start < delivered.size(); start += procevents::kMaxBatch) {
      const size_t end = std::min(delivered.size(), start + procevents::kMaxBatch);
      std::vector<procevents::Event> batch(delivered.begin() + long(start), delivered.begin() + long(end));
      ++monitor->waiting;
      dispatch::async(monitor->queue, [weak, batch = std::move(batch), moreWaiting] {
        const procevents::MonitorPtr live = weak.lock();
        if (!live) return;
        for (const auto &run : read(*live, batch, moreWaiting)) live->handler(run);
      });
    }
  }
}

void failCreation(int error) {
  std::lock_guard<std::mutex> guard(lock);
  creationError = error;
}

size_t monitorCount() {
  std::lock_guard<std::mutex> guard(lock);
  return size_t(std::count_if(monitors.begin(), monitors.end(), [](const auto &monitor) { return !monitor.expired(); }));
}

}  // namespace simprocevents
