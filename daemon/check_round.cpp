#include "check_round.h"

#include <optional>

#include "daemon_queues.h"
#include "log_maintenance.h"
#include "target_processes.h"
#include "write_batch.h"

namespace {

struct CheckRound {
  // The files the round's ticks change are written once, when it ends.
  WriteBatch batch;
  TargetProcesses processes;
};

// Only the debounce queue's thread touches it.
std::optional<CheckRound> round;

}  // namespace

int32_t pidInCheckRound(const std::string &name) {
  if (!round) {
    checkLogSizeAndClearIfNeeded();
    round.emplace();
    dispatch::async(debounceQueue(), [] { round.reset(); });
  }
  return round->processes.find(name);
}
