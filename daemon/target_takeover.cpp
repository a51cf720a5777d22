#include "target_takeover.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "app_process_application.h"
#include "limit_application.h"
#include "log.h"
#include "pid_change.h"
#include "queue_check.h"
#include "status_file.h"
#include "target_check.h"
#include "target_processes.h"
#include "whole_app.h"

namespace {

constexpr std::chrono::seconds kJoinLinesApart{1};

// One line for a process joining a held app, at most one a second per target.
void tellJoin(TargetTables &tables, const std::string &name, int32_t pid, size_t held) {
  const auto now = std::chrono::steady_clock::now();
  const auto last = tables.lastJoinLines.find(name);
  if (last != tables.lastJoinLines.end() && now - last->second < kJoinLinesApart) return;
  tables.lastJoinLines[name] = now;
  logLine("[%s] [守护] 目标: %s 新进程 PID: %d 已并入应用 (共 %d 个进程)\n", name.c_str(), pid, static_cast<int>(held));
}

// `others` are the app's processes beside `first` now. With `joinersOnly`, only those the target did
// not hold yet are taken over, and told in one line; otherwise (the first was applied just now,
// with its lines) every one is, silently.
void holdAppProcesses(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config, int32_t first,
                      const std::vector<int32_t> &others, bool joinersOnly) {
  if (first == 0) {
    tables.appProcesses.erase(name);
    return;
  }
  const auto kept = tables.appProcesses.find(name);
  const std::vector<int32_t> before = kept == tables.appProcesses.end() ? std::vector<int32_t>{} : kept->second;
  std::vector<int32_t> joiners;
  for (const int32_t pid : others) {
    const bool joins = std::find(before.begin(), before.end(), pid) == before.end();
    if (joins) joiners.push_back(pid);
    if (joins || !joinersOnly) applyLimitsForAppProcess(name, config, first, pid);
  }
  if (others.empty()) {
    tables.appProcesses.erase(name);
  } else {
    tables.appProcesses[name] = others;
  }
  if (joinersOnly && !joiners.empty()) tellJoin(tables, name, joiners.front(), others.size() + 1);
  updateStatusProcessCount(name, static_cast<int32_t>(others.size() + 1));
}

// The processes of the app beside `first`, as found now; none at all for a target that holds only
// its first.
std::optional<std::vector<int32_t>> othersOfWholeApp(const std::string &name, const vantrell::AppConfig &config,
                                                     int32_t first) {
  if (!holdsWholeApp(name, config, first, trustedUsers())) return std::nullopt;
  TargetProcesses processes;
  std::vector<int32_t> others;
  for (const int32_t pid : processes.findHeld(name, config)) {
    if (pid != first) others.push_back(pid);
  }
  return others;
}

}  // namespace

void actOnApp(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config,
              const std::vector<int32_t> &held) {
  ON_QUEUE_ONLY(debounceQueue());
  const int32_t pid = held.empty() ? 0 : held.front();
  const std::vector<int32_t> others(held.empty() ? held.end() : held.begin() + 1, held.end());
  const int32_t last = lastKnownPid(tables, name);
  const auto previous = tables.appliedConfigs.find(name);
  const bool configChanged = previous == tables.appliedConfigs.end() || !(previous->second == config);
  const bool pidChanged = pid != last;
  // Unchanged: no kernel call, no line, and its check timer keeps its rhythm; only processes new to
  // the app are taken over.
  if (!configChanged && !pidChanged) {
    holdAppProcesses(tables, name, config, pid, others, true);
    return;
  }

  tables.appliedConfigs[name] = config;
  tables.lastKnownPids[name] = pid;
  tables.activeTargets.insert(name);
  const int32_t interval = config.settings().checkInterval.value();

  if (pid != 0) joinAppProcesses(config, pid, others);
  if (pidChanged) {
    followPidChange(name, config, pid);
  } else if (pid != 0) {
    logDashSeparator();
    logLine("[%s] [配置] 目标: %s PID: %d\n", name.c_str(), pid);
    applyLimitsForApp(name, config, pid);
  }
  holdAppProcesses(tables, name, config, pid, others, false);

  cancelCheckTimer(tables, name);
  if (interval >= 1) armCheckTimer(tables, name, config, interval);
}

void actOnTarget(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config, int32_t pid) {
  if (pid == 0) {
    actOnApp(tables, name, config, {});
    return;
  }
  std::vector<int32_t> held{pid};
  if (const auto others = othersOfWholeApp(name, config, pid)) held.insert(held.end(), others->begin(), others->end());
  actOnApp(tables, name, config, held);
}

void reapplyAppProcesses(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config,
                         int32_t first) {
  ON_QUEUE_ONLY(debounceQueue());
  if (const auto others = othersOfWholeApp(name, config, first)) {
    holdAppProcesses(tables, name, config, first, *others, false);
  }
}
