#include "process_events.h"

#include <cerrno>

#include "daemon_queues.h"
#include "log.h"
#include "process_events_handling.h"
#include "procevents.h"

namespace {

// Held for the daemon's whole life.
procevents::MonitorPtr &monitor() {
  static procevents::MonitorPtr listening;
  return listening;
}

}  // namespace

void startProcessEvents() {
  monitor() = procevents::monitor_create(debounceQueue(), handleProcessEvents);
  if (!monitor()) {
    const int error = errno;
    logLine("[%s] [守护] 进程事件不可用 (err:%d)，新启动的目标只在应用配置、定时检测和 1800s 巡检时发现\n", error);
  }
}

void stopProcessEventsForTesting() { monitor().reset(); }
