// What the daemon last acted on, per target name, and its timers. Read and written only on
// `debounceQueue`.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "configuration.h"
#include "debounce.h"
#include "dispatch.h"

struct TargetTables {
  std::set<std::string> activeTargets;
  std::map<std::string, vantrell::AppConfig> appliedConfigs;
  std::map<std::string, int32_t> lastKnownPids;
  // Whole-app targets: the processes held beside the first, ascending; and when a process joining
  // the app was last told in the log.
  std::map<std::string, std::vector<int32_t>> appProcesses;
  std::map<std::string, std::chrono::steady_clock::time_point> lastJoinLines;
  std::map<std::string, dispatch::SourcePtr> checkTimers;
  // Apply passes run so far: news handed back from another queue is stale once a pass has run.
  uint64_t passes = 0;
  dispatch::SourcePtr debounceTimer;
  Debounce debounce;
  dispatch::SourcePtr patrolTimer;
  // The heap and code given back once the daemon's work is quiet (idle_footprint.h).
  dispatch::SourcePtr giveBackTimer;
};

// On `debounceQueue` only.
TargetTables &targetTables();

// The last pid seen for `name`, 0 when none.
int32_t lastKnownPid(const TargetTables &tables, const std::string &name);
// Cancels and drops the target's check timer, if it has one.
void cancelCheckTimer(TargetTables &tables, const std::string &name);
