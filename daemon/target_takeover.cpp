#include "target_takeover.h"

#include "limit_application.h"
#include "log.h"
#include "pid_change.h"
#include "queue_check.h"
#include "target_check.h"

void actOnTarget(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config, int32_t pid) {
  ON_QUEUE_ONLY(debounceQueue());
  const int32_t last = lastKnownPid(tables, name);
  const auto previous = tables.appliedConfigs.find(name);
  const bool configChanged = previous == tables.appliedConfigs.end() || !(previous->second == config);
  const bool pidChanged = pid != last;
  // Unchanged: no kernel call, no line, and its check timer keeps its rhythm.
  if (!configChanged && !pidChanged) return;

  tables.appliedConfigs[name] = config;
  tables.lastKnownPids[name] = pid;
  tables.activeTargets.insert(name);
  const int32_t interval = config.settings().checkInterval.value();

  if (pidChanged) {
    followPidChange(name, config, pid);
  } else if (pid != 0) {
    logDashSeparator();
    logLine("[%s] [配置] 目标: %s PID: %d\n", name.c_str(), pid);
    applyLimitsForApp(name, config, pid);
  }

  cancelCheckTimer(tables, name);
  if (interval >= 1) armCheckTimer(tables, name, config, interval);
}
