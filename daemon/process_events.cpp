#include "process_events.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <vector>

#include "daemon.h"
#include "daemon_queues.h"
#include "log.h"
#include "process_events_handling.h"
#include "process_snapshot.h"
#include "procevents.h"
#include "queue_check.h"
#include "target_processes.h"
#include "target_tables.h"

namespace {

// Held for the daemon's whole life.
procevents::MonitorPtr &monitor() { return currentDaemon().events.monitor; }

std::optional<std::vector<int32_t>> &watchedExits() { return currentDaemon().events.watchedExits; }

}  // namespace

void watchExitsOfKnownTargets() {
  ON_QUEUE_ONLY(debounceQueue());
  if (!monitor()) return;
  std::vector<int32_t> pids;
  for (const auto &[name, pid] : targetTables().lastKnownPids) {
    if (pid > 0) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  std::optional<std::vector<int32_t>> &watched = watchedExits();
  if (watched == pids) return;
  // The first list also covers what was known before the monitor listened.
  std::vector<int32_t> added = pids;
  if (watched) {
    added.clear();
    std::set_difference(pids.begin(), pids.end(), watched->begin(), watched->end(), std::back_inserter(added));
  }
  // On failure every exit comes again: nothing is missed, it only costs wake-ups.
  procevents::watch_exits(monitor(), pids);
  watched = std::move(pids);
  // A process that ended before its exit was watched for is taken as having exited now.
  std::vector<procevents::Event> ended;
  for (const int32_t pid : added) {
    if (!isRunning(pid)) ended.push_back({procevents::Kind::exit, pid});
  }
  // In batches no larger than the system's, which is all a handler run looks at.
  const std::span<const procevents::Event> all(ended);
  for (size_t at = 0; at < all.size(); at += procevents::kMaxBatch) {
    handleProcessEvents(all.subspan(at, std::min(procevents::kMaxBatch, all.size() - at)));
  }
}

void startProcessEvents() {
  monitor() = procevents::monitor_create(debounceQueue(), handleProcessEvents);
  dispatch::async(debounceQueue(), [heard = monitor() != nullptr] { setProcessEventsHeard(heard); });
  if (!monitor()) {
    const int error = errno;
    logLine("[%s] [守护] 进程事件不可用 (err:%d)，新启动的目标只在应用配置、定时检测和 1800s 巡检时发现\n", error);
  }
}

void stopProcessEventsForTesting() {
  monitor().reset();
  watchedExits().reset();
  dispatch::async(debounceQueue(), [] { setProcessEventsHeard(false); });
}
