// The daemon: one object owns what a run of vantrelld keeps. Its two queues, the target tables
// and their timers, the settings in force, the status table, the restart record, the strong
// locks, the process table and the process events, the round of check ticks and the signal
// sources all live and end with it. main() makes one and runs it; each test makes a fresh one.
// The rest of the daemon reaches the running one through its own functions (targetTables(),
// debounceQueue(), updateStatusFile(), ...), which take their part from currentDaemon().
//
// Not here, because they belong to the process whichever daemon runs in it: the log's stream and
// the size limit last read for it, the main queue and the apply notification served on it, the
// open Preferences folder and the caches of app identifiers.
#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "check_round.h"
#include "daemon_queues.h"
#include "dispatch.h"
#include "process_events.h"
#include "process_events_targets.h"
#include "restart_record.h"
#include "scheduling_timings.h"
#include "settings_in_force.h"
#include "start_settling.h"
#include "status_file.h"
#include "strong_lock.h"
#include "target_processes.h"
#include "target_tables.h"

class Daemon {
 public:
  // One at a time in a process: it becomes the running daemon until it is destroyed.
  explicit Daemon(SchedulingTimings timings = {});
  // Stops listening to process events, cancels every timer and lets both queues finish their
  // work, so nothing reaches this daemon once it is gone.
  ~Daemon();
  Daemon(const Daemon &) = delete;
  Daemon &operator=(const Daemon &) = delete;

  // Signals, start-up, then the main run loop, for ever.
  void run();

  const SchedulingTimings timings;
  QueueSlot debounce;
  QueueSlot worker;
  // On `debounceQueue`.
  TargetTables tables;
  ProcessEventTargets eventTargets;
  KeptProcessTable processTable;
  std::optional<CheckRound> checkRound;
  ProcessEventsListening events;
  SettlingStarts settlingStarts;
  // Each behind its own lock.
  SettingsInForce inForce;
  StatusTable status;
  RestartRecord record;
  StrongLocks strongLocks;
  std::atomic<uint64_t> passCount{0};
  // On the main queue; held for the daemon's whole life.
  std::array<dispatch::SourcePtr, NSIG> signalSources;
};

// The running daemon; a call while none exists is a fault and ends the process.
Daemon &currentDaemon();
