#include "apply_pass.h"

#include <atomic>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apply_notification.h"
#include "config_values.h"
#include "daemon_queues.h"
#include "debounce.h"
#include "log.h"
#include "log_maintenance.h"
#include "preferences_folder.h"
#include "process_events_targets.h"
#include "process_snapshot.h"
#include "restore_targets.h"
#include "target_tables.h"
#include "target_takeover.h"

using vantrell::AppConfig;
using Targets = std::vector<std::pair<std::string, AppConfig>>;

namespace {

std::atomic<uint64_t> passCount{0};

// Targets that an earlier pass took over and that the configuration no longer names.
void restoreRemovedTargets(TargetTables &tables, const Targets &targets) {
  std::set<std::string> named;
  for (const auto &target : targets) named.insert(target.first);
  std::vector<std::string> removed;
  std::map<std::string, int32_t> removedPids;
  for (auto it = tables.activeTargets.begin(); it != tables.activeTargets.end();) {
    const std::string &name = *it;
    if (named.count(name) != 0) {
      ++it;
      continue;
    }
    removed.push_back(name);
    removedPids[name] = lastKnownPid(tables, name);
    cancelCheckTimer(tables, name);
    tables.appliedConfigs.erase(name);
    tables.lastKnownPids.erase(name);
    it = tables.activeTargets.erase(it);
  }
  if (removed.empty()) return;
  // Had first: without it the daemon ends here rather than log a restore that never runs.
  const dispatch::QueuePtr worker = workerQueue();
  logDashSeparator();
  logLine("[%s] [配置] 已有进程从列表移除，已恢复默认\n");
  dispatch::async(worker, [removed = std::move(removed), removedPids = std::move(removedPids)] {
    restoreTargets(removed, removedPids);
  });
}

void runEnabledPass(TargetTables &tables, const Targets &targets) {
  restoreRemovedTargets(tables, targets);
  if (targets.empty()) return;
  const ProcessSnapshot snapshot = buildProcessSnapshot();
  for (const auto &[name, config] : targets) {
    const auto found = snapshot.find(name);
    actOnTarget(tables, name, config, found == snapshot.end() ? 0 : found->second);
  }
}

void runDisabledPass(TargetTables &tables) {
  for (const auto &[name, timer] : tables.checkTimers) dispatch::source_cancel(timer);
  tables.checkTimers.clear();
  tables.appliedConfigs.clear();
  if (tables.activeTargets.empty()) {
    tables.lastKnownPids.clear();
    return;
  }
  const dispatch::QueuePtr worker = workerQueue();  // had first, as above
  logDashSeparator();
  logLine("[%s] [配置] 生效开关已关闭，已挂起守护进程并还原默认状态\n");
  std::vector<std::string> names(tables.activeTargets.begin(), tables.activeTargets.end());
  tables.activeTargets.clear();
  std::map<std::string, int32_t> pids = std::move(tables.lastKnownPids);
  tables.lastKnownPids.clear();
  dispatch::async(worker, [names = std::move(names), pids = std::move(pids)] { restoreTargets(names, pids); });
}

}  // namespace

void applyMemoryLimits() {
  dispatch::async(debounceQueue(), [] { requestDebouncedPass(targetTables(), executeMemoryLimits); });
}

void executeMemoryLimits() {
  passCount.fetch_add(1);
  const plist::Dictionary config = readDaemonConfiguration();
  checkLogSizeAndClearIfNeeded(config);
  keepTargetsForProcessEvents(config);
  renewApplyNotificationIfLost();
  TargetTables &tables = targetTables();
  if (vantrell::isEnabled(config)) {
    runEnabledPass(tables, vantrell::usableTargets(config));
  } else {
    runDisabledPass(tables);
  }
}

uint64_t applyPassCountForTesting() { return passCount.load(); }
