#include "patrol.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_process_application.h"
#include "apply_notification.h"
#include "config_values.h"
#include "daemon_queues.h"
#include "kernel_interface.h"
#include "limit_application.h"
#include "process_events.h"
#include "queue_check.h"
#include "log.h"
#include "log_maintenance.h"
#include "preferences_folder.h"
#include "target_processes.h"
#include "restart_record.h"
#include "scheduling_timings.h"
#include "settings_in_force.h"
#include "status_file.h"
#include "target_tables.h"
#include "whole_app.h"
#include "write_batch.h"

using Targets = std::vector<std::pair<std::string, vantrell::AppConfig>>;

namespace {

// What the tables held at the tick, to tell whether the pids found are still news when they
// arrive back on the debounce queue.
struct TablesAtTick {
  uint64_t passes = 0;
  std::map<std::string, int32_t> pids;
};

// The patrol's settings and processes may be older than what a pass did meanwhile: it applies only
// while its settings are still in force and the process it found still runs; a whole app's other
// processes follow it silently, those that still run.
bool applyIfStillCurrent(const std::string &name, const vantrell::AppConfig &config, int32_t pid,
                         const std::vector<int32_t> &others) {
  ApplicationLock lock;
  if (!areSettingsInForce(name, config) || !processStartTime(pid)) return false;
  applyLimitsForApp(name, config, pid);
  for (const int32_t other : others) {
    if (processStartTime(other)) applyLimitsForAppProcess(name, config, pid, other);
  }
  return true;
}

// A target found not running loses its status entry, unless a process applied for it (by a pass
// after the patrol looked) still runs.
void clearIfNotRunning(const std::string &name) {
  ApplicationLock lock;
  if (forgetGoneProcessesOf(name).empty()) updateStatusFile(name, 0, 0, 0);
}

// `pids` are the targets' processes as the tick's scan found them, in order; `others`, the other
// processes of those that hold a whole app.
void patrolTargets(const Targets &targets, const std::vector<int32_t> &pids,
                   const std::vector<std::vector<int32_t>> &others, const TablesAtTick &atTick) {
  ON_QUEUE_ONLY(workerQueue());
  std::map<std::string, int32_t> seen;
  {
    WriteBatch batch;
    for (size_t i = 0; i < targets.size(); ++i) {
      const auto &[name, config] = targets[i];
      const int32_t pid = pids[i];
      if (pid != 0) {
        if (!applyIfStillCurrent(name, config, pid, others[i])) continue;
      } else {
        clearIfNotRunning(name);
      }
      seen[name] = pid;
    }
  }
  // The tables belong to the debounce queue: hand the pids back in one go. A pass since the tick
  // (a switch-off among them) or a tick that saw the target since knows better: theirs stands.
  dispatch::async(debounceQueue(), [seen = std::move(seen), atTick] {
    TargetTables &tables = targetTables();
    if (tables.passes != atTick.passes) return;
    for (const auto &[name, pid] : seen) {
      const auto before = atTick.pids.find(name);
      if (before != atTick.pids.end() && lastKnownPid(tables, name) == before->second) tables.lastKnownPids[name] = pid;
    }
    watchExitsOfKnownTargets();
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
  ON_QUEUE_ONLY(debounceQueue());
  const plist::Dictionary config = readDaemonConfiguration();
  checkLogSizeAndClearIfNeeded(config);
  renewApplyNotificationIfLost();
  auto targets = vantrell::isEnabled(config) ? vantrell::usableTargets(config) : Targets{};
  {
    ApplicationLock lock;
    setSettingsInForce(targets);
  }
  if (targets.empty()) return;
  // Had first: without it the daemon ends here rather than log a patrol that never runs.
  const dispatch::QueuePtr worker = workerQueue();
  logEqualsSeparator();
  logLine("[%s] [守护] 开始执行 1800s \n");
  // A target with its own timer is covered by it.
  std::erase_if(targets, [](const auto &target) {
    return target.second.settings().checkInterval.value() >= 1;
  });
  // The scan is taken here, where process events are handled, so that the table it is compared
  // with has heard everything up to it.
  std::vector<std::string> names;
  for (const auto &[name, settings] : targets) names.push_back(name);
  std::vector<int32_t> pids = patrolLookup(names);
  std::vector<std::vector<int32_t>> others(targets.size());
  const TrustedUsers users = trustedUsers();
  std::optional<TargetProcesses> processes;
  for (size_t i = 0; i < targets.size(); ++i) {
    const auto &[name, config] = targets[i];
    if (pids[i] == 0 || !holdsWholeApp(name, config, pids[i], users)) continue;
    if (!processes) processes.emplace();
    for (const int32_t pid : processes->findHeld(name, config)) {
      if (pid != pids[i]) others[i].push_back(pid);
    }
  }
  const TargetTables &tables = targetTables();
  TablesAtTick atTick{tables.passes, {}};
  for (const auto &[name, settings] : targets) atTick.pids[name] = lastKnownPid(tables, name);
  dispatch::async(worker, [targets = std::move(targets), pids = std::move(pids), others = std::move(others),
                           atTick = std::move(atTick)] { patrolTargets(targets, pids, others, atTick); });
}
