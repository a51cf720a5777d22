#include "target_tables.h"

#include "daemon_queues.h"
#include "settings_in_force.h"
#include "strong_lock.h"

TargetTables &targetTables() {
  static TargetTables tables;
  return tables;
}

int32_t lastKnownPid(const TargetTables &tables, const std::string &name) {
  const auto found = tables.lastKnownPids.find(name);
  return found == tables.lastKnownPids.end() ? 0 : found->second;
}

void cancelCheckTimer(TargetTables &tables, const std::string &name) {
  const auto found = tables.checkTimers.find(name);
  if (found == tables.checkTimers.end()) return;
  dispatch::source_cancel(found->second);
  tables.checkTimers.erase(found);
}

void resetSchedulingForTesting() {
  dispatch::sync(debounceQueue(), [] {
    TargetTables &tables = targetTables();
    for (const dispatch::SourcePtr &timer : {tables.debounceTimer, tables.patrolTimer}) {
      if (timer) dispatch::source_cancel(timer);
    }
    for (const auto &[name, timer] : tables.checkTimers) dispatch::source_cancel(timer);
  });
  // Work already handed to the worker may still report back to the tables; let it, then clear.
  dispatch::sync(workerQueue(), [] {});
  resetStrongLocksForTesting();
  dispatch::sync(debounceQueue(), [] {
    targetTables() = TargetTables{};
    ApplicationLock lock;
    setSettingsInForce({});
  });
}
