// Where apply passes, check ticks and the patrol find their targets' processes. While process
// events are heard and none were lost since, in the process table they keep (process_table.h),
// built from one scan when first asked for; otherwise, where the events cannot be trusted, in one
// real scan of every process. All on `debounceQueue`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "process_snapshot.h"
#include "configuration.h"
#include "process_table.h"
#include "procevents.h"

// The table the events keep (the daemon owns one).
struct KeptProcessTable {
  bool heard = false;
  // Events were lost and not everything waiting has been read since: more may go missing unsaid.
  bool catchingUp = false;
  std::optional<ProcessTable> table;
  uint64_t faults = 0;
};

class TargetProcesses {
 public:
  TargetProcesses();
  // The target's process by the lookup rule; 0 when none runs.
  int32_t find(const std::string &target);
  // The processes the target holds (whole_app.h), the first by the lookup rule first; empty when
  // none runs.
  std::vector<int32_t> findHeld(const std::string &target, const vantrell::AppConfig &config);

 private:
  std::optional<ProcessSnapshot> scan_;
  TrustedUsers users_;
};

// Whether the process events that keep the table are heard at all.
void setProcessEventsHeard(bool heard);
// The kept table, when there is one that may be used; null otherwise.
ProcessTable *keptProcessTable();
// Lost and drained events: from a loss until everything waiting has been read, the table is gone
// and targets are found by scans; the next lookup after that builds it afresh.
void followEventLoss(std::span<const procevents::Event> events);
// While no target is named, the table is not kept: events then cost nothing.
void dropProcessTable();

// The patrol's look: one real scan, compared with the table for `targets`. A target that the two
// give different processes for is a fault of the table: counted, logged with the count, and the
// table is built afresh. Nothing is logged when they agree. Returns the scan's pids, in order.
std::vector<int32_t> patrolLookup(const std::vector<std::string> &targets);

// Tests only: how many disagreements the patrol has found for the running daemon.
uint64_t processTableFaultsForTesting();
