/*
 * Hands out the running daemon's per-target state; both helpers look names up with find, so asking
 * about an unknown one adds no entry.
 */
#include "target_tables.h"

#include "daemon.h"
#include "queue_check.h"

TargetTables &targetTables() {
  ON_QUEUE_ONLY(debounceQueue());
  return currentDaemon().tables;
}

int32_t lastKnownPid(const TargetTables &tables, const std::string &name) {
  const auto found = tables.lastKnownPids.find(name);
  return found == tables.lastKnownPids.end() ? 0 : found->second;
}

void cancelCheckTimer(TargetTables &tables, const std::string &name) {
  const auto found = tables.checkTimers.find(name);
  if (found == tables.checkTimers.end()) return;
  // Cancelled while the map still holds it.
  dispatch::source_cancel(found->second);
  tables.checkTimers.erase(found);
}
