#include "apply_pass.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apply_notification.h"
#include "config_values.h"
#include "daemon.h"
#include "daemon_queues.h"
#include "debounce.h"
#include "idle_footprint.h"
#include "log.h"
#include "log_maintenance.h"
#include "notify.h"
#include "preferences_folder.h"
#include "process_events.h"
#include "process_events_targets.h"
#include "queue_check.h"
#include "restart_record.h"
#include "restore_targets.h"
#include "settings_in_force.h"
#include "target_processes.h"
#include "target_tables.h"
#include "target_takeover.h"
#include "write_batch.h"

using vantrell::AppConfig;
using Targets = std::vector<std::pair<std::string, AppConfig>>;

namespace {

// Targets that the daemon acted on (a pass took them over, or the patrol or a tick applied them)
// and that the configuration no longer names; their tables are emptied. The caller holds the
// application lock, so no application slips in between.
std::vector<std::string> takeRemovedTargets(TargetTables &tables, const Targets &targets) {
  std::set<std::string> named;
  for (const auto &target : targets) named.insert(target.first);
  std::set<std::string> actedOn = targetsWithAppliedProcesses();
  actedOn.insert(tables.activeTargets.begin(), tables.activeTargets.end());
  std::vector<std::string> removed;
  for (const std::string &name : actedOn) {
    if (named.count(name) != 0) continue;
    removed.push_back(name);
    setRestoreUnderway(name, true);
    cancelCheckTimer(tables, name);
    tables.appliedConfigs.erase(name);
    tables.lastKnownPids.erase(name);
    tables.appProcesses.erase(name);
    tables.activeTargets.erase(name);
  }
  return removed;
}

void restoreRemovedTargets(TargetTables &tables, const Targets &targets) {
  std::vector<std::string> removed;
  {
    ApplicationLock lock;
    setSettingsInForce(targets);
    removed = takeRemovedTargets(tables, targets);
  }
  if (removed.empty()) return;
  // Had first: without it the daemon ends here rather than log a restore that never runs.
  const dispatch::QueuePtr worker = workerQueue();
  logDashSeparator();
  logLine("[%s] [配置] 已有进程从列表移除，已恢复默认\n");
  dispatch::async(worker, [removed = std::move(removed)] { restoreTargets(removed); });
}

void runEnabledPass(TargetTables &tables, const Targets &targets) {
  restoreRemovedTargets(tables, targets);
  if (targets.empty()) {
    dropProcessTable();
    return;
  }
  TargetProcesses processes;
  std::vector<std::vector<int32_t>> held;
  // One write of the restart record, before any target changes, covers the whole pass.
  std::vector<ProcessToApply> found;
  for (const auto &[name, config] : targets) {
    held.push_back(processes.findHeld(name, config));
    for (const int32_t pid : held.back()) {
      found.push_back({name, pid, config.settings().hasMemoryLimits(), config.settings().hasCpuWeight()});
    }
  }
  rememberBeforeApplying(found);
  for (size_t i = 0; i < targets.size(); ++i) actOnApp(tables, targets[i].first, targets[i].second, held[i]);
}

void runDisabledPass(TargetTables &tables) {
  dropProcessTable();
  for (const auto &[name, timer] : tables.checkTimers) dispatch::source_cancel(timer);
  tables.checkTimers.clear();
  tables.appliedConfigs.clear();
  std::set<std::string> actedOn;
  {
    ApplicationLock lock;
    setSettingsInForce({});
    actedOn = targetsWithAppliedProcesses();
    for (const std::string &name : actedOn) setRestoreUnderway(name, true);
  }
  actedOn.insert(tables.activeTargets.begin(), tables.activeTargets.end());
  tables.activeTargets.clear();
  tables.lastKnownPids.clear();
  tables.appProcesses.clear();
  if (actedOn.empty()) return;
  const dispatch::QueuePtr worker = workerQueue();  // had first, as above
  logDashSeparator();
  logLine("[%s] [配置] 生效开关已关闭，已挂起守护进程并还原默认状态\n");
  dispatch::async(worker, [names = std::vector<std::string>(actedOn.begin(), actedOn.end())] {
    restoreTargets(names);
  });
}

void runPass() {
  WriteBatch batch;
  const plist::Dictionary config = readDaemonConfiguration();
  checkLogSizeAndClearIfNeeded(config);
  const bool enabled = vantrell::isEnabled(config);
  const Targets targets = enabled ? vantrell::usableTargets(config) : Targets{};
  keepTargetsForProcessEvents(enabled, targets);
  renewApplyNotificationIfLost();
  TargetTables &tables = targetTables();
  ++tables.passes;
  if (enabled) {
    runEnabledPass(tables, targets);
  } else {
    runDisabledPass(tables);
  }
  watchExitsOfKnownTargets();
}

}  // namespace

void applyMemoryLimits() {
  dispatch::async(debounceQueue(), [] { requestDebouncedPass(targetTables(), executeMemoryLimits); });
}

void executeMemoryLimits() {
  ON_QUEUE_ONLY(debounceQueue());
  currentDaemon().passCount.fetch_add(1);
  runPass();
  // After the batch is written: whoever waits for the pass (vantrellctl apply) finds the status
  // file and the record as it left them.
  notify_post(vantrell::kPassEndedNotification);
  giveBackWhenQuiet();
}

uint64_t applyPassCountForTesting() { return currentDaemon().passCount.load(); }
