#include "patrol.h"

#include <map>
#include <string>
#include <utility>

#include "apply_notification.h"
#include "config_values.h"
#include "daemon_queues.h"
#include "limit_application.h"
#include "log.h"
#include "log_maintenance.h"
#include "preferences_folder.h"
#include "process_snapshot.h"
#include "scheduling_timings.h"
#include "status_file.h"
#include "target_tables.h"

namespace {

void patrolTargets(const std::vector<std::pair<std::string, vantrell::AppConfig>> &targets) {
  const ProcessSnapshot snapshot = buildProcessSnapshot();
  std::map<std::string, int32_t> seen;
  for (const auto &[name, config] : targets) {
    // A target with its own timer is covered by it.
    if (vantrell::settingInt32(config, vantrell::kCheckInterval) >= 1) continue;
    const auto found = snapshot.find(name);
    const int32_t pid = found == snapshot.end() ? 0 : found->second;
    if (pid != 0) {
      applyLimitsForApp(name, config, pid);
    } else {
      updateStatusFile(name, 0, 0, 0);
    }
    seen[name] = pid;
  }
  // The tables belong to the debounce queue: hand the pids back in one go.
  dispatch::async(debounceQueue(), [seen = std::move(seen)] {
    TargetTables &tables = targetTables();
    for (const auto &[name, pid] : seen) tables.lastKnownPids[name] = pid;
  });
  logLine("[%s] [全局守护] 1800s 周期巡检完成。\n");
  logEqualsSeparator();
}

}  // namespace

void setupGlobal1800sTimer() {
  dispatch::async(debounceQueue(), [] {
    TargetTables &tables = targetTables();
    if (tables.patrolTimer) return;
    const SchedulingTimings timings = schedulingTimings();
    tables.patrolTimer = dispatch::source_timer_create(debounceQueue());
    dispatch::source_set_timer(tables.patrolTimer, timings.patrolPeriod, timings.patrolPeriod, timings.patrolLeeway);
    dispatch::source_set_event_handler(tables.patrolTimer, runGlobalPatrol);
    dispatch::resume(tables.patrolTimer);
  });
}

void runGlobalPatrol() {
  const plist::Dictionary config = readDaemonConfiguration();
  checkLogSizeAndClearIfNeeded(config);
  renewApplyNotificationIfLost();
  if (!vantrell::isEnabled(config)) return;
  auto targets = vantrell::usableTargets(config);
  if (targets.empty()) return;
  // Had first: without it the daemon ends here rather than log a patrol that never runs.
  const dispatch::QueuePtr worker = workerQueue();
  logEqualsSeparator();
  logLine("[%s] [守护] 开始执行 1800s \n");
  dispatch::async(worker, [targets = std::move(targets)] { patrolTargets(targets); });
}
