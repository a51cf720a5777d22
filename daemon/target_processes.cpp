#include "target_processes.h"

#include "daemon.h"
#include "log.h"
#include "queue_check.h"
#include "start_settling.h"
#include "whole_app.h"

namespace {

using KeptTable = KeptProcessTable;

// Only the debounce queue's thread touches it.
KeptTable &kept() {
  ON_QUEUE_ONLY(debounceQueue());
  return currentDaemon().processTable;
}

// Starts still settling are in the table before it is looked at, as a scan would have them.
void learnSettlingStarts(ProcessTable &table) {
  for (const int32_t pid : settlingStarts()) table.learn(pid);
}

// The table, built from one scan when there is none or the trusted users changed since (the
// identifiers it holds were read for them); null while events cannot be trusted.
ProcessTable *usableTable() {
  KeptTable &state = kept();
  if (!state.heard || state.catchingUp) return nullptr;
  const TrustedUsers users = trustedUsers();
  if (!state.table || !(state.table->users() == users)) {
    state.table = ProcessTable::scanned(users);
  } else {
    learnSettlingStarts(*state.table);
  }
  return &*state.table;
}

}  // namespace

TargetProcesses::TargetProcesses() : users_(trustedUsers()) {
  if (usableTable() == nullptr) scan_ = buildProcessSnapshot();
}

int32_t TargetProcesses::find(const std::string &target) {
  if (!scan_) {
    // Events handled since may have lost the table: a scan then stands in for it.
    if (ProcessTable *table = keptProcessTable()) return table->find(target);
    scan_ = buildProcessSnapshot();
  }
  const auto found = scan_->find(target);
  return found == scan_->end() ? 0 : found->second;
}

std::vector<int32_t> TargetProcesses::findHeld(const std::string &target, const vantrell::AppConfig &config) {
  const int32_t first = find(target);
  if (first == 0) return {};
  // The table has just checked the start of what it found.
  ProcessTable *table = scan_ ? nullptr : keptProcessTable();
  const uint64_t started = table != nullptr ? table->startedOf(first) : 0;
  if (!holdsWholeApp(target, config, first, users_, started)) return {first};
  if (table != nullptr) return table->findAll(target);
  return scan_ ? scan_->findAll(target) : std::vector<int32_t>{first};
}

void setProcessEventsHeard(bool heard) {
  KeptTable &state = kept();
  state.heard = heard;
  state.catchingUp = false;
  state.table.reset();
}

ProcessTable *keptProcessTable() {
  KeptTable &state = kept();
  return state.heard && !state.catchingUp && state.table ? &*state.table : nullptr;
}

void followEventLoss(std::span<const procevents::Event> events) {
  KeptTable &state = kept();
  for (const procevents::Event &event : events) {
    if (event.kind == procevents::Kind::lost) {
      state.catchingUp = true;
      state.table.reset();
    }
    if (event.kind == procevents::Kind::drained) state.catchingUp = false;
  }
}

void dropProcessTable() { kept().table.reset(); }

std::vector<int32_t> patrolLookup(const std::vector<std::string> &targets) {
  if (targets.empty()) return {};
  ProcessTable *table = keptProcessTable();
  if (table != nullptr) learnSettlingStarts(*table);
  ProcessSnapshot scan = buildProcessSnapshot();
  std::vector<int32_t> pids;
  bool disagreed = false;
  for (const std::string &target : targets) {
    const auto found = scan.find(target);
    const int32_t pid = found == scan.end() ? 0 : found->second;
    pids.push_back(pid);
    if (table == nullptr) continue;
    const int32_t inTable = table->find(target);
    if (inTable == pid) continue;
    disagreed = true;
    logLine("[%s] [守护] 进程表与扫描不符: 目标: %s 表中 PID: %d 扫描 PID: %d (累计 %llu 次)\n", target.c_str(), inTable, pid,
            static_cast<unsigned long long>(++kept().faults));
  }
  // The scan is the truth: the table starts again from the next one.
  if (disagreed) kept().table.reset();
  return pids;
}

uint64_t processTableFaultsForTesting() {
  uint64_t faults = 0;
  dispatch::sync(debounceQueue(), [&] { faults = kept().faults; });
  return faults;
}
