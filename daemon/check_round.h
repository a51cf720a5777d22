// Check ticks that fire together (timers whose windows overlap run in one go) share one look at the
// processes (target_processes.h): the first tick of a round takes it, and work queued behind the
// ticks on the debounce queue drops it, so the next round looks at the processes afresh. Where a
// look is a scan, a thousand targets ticking each second so cost one scan instead of a thousand. The round also checks the log's size once and
// holds the status file and restart record back until it ends, so they are written once.
#pragma once

#include <cstdint>
#include <string>

#include "target_processes.h"
#include "write_batch.h"

// A round under way (the daemon owns at most one).
struct CheckRound {
  // The files the round's ticks change are written once, when it ends.
  WriteBatch batch;
  TargetProcesses processes;
};

// On `debounceQueue` only: the target's pid in this round's look, 0 when it is not running.
int32_t pidInCheckRound(const std::string &name);
