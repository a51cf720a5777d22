#include "check_round.h"

#include <optional>

#include "daemon_queues.h"
#include "log_maintenance.h"
#include "process_snapshot.h"
#include "write_batch.h"

namespace {

struct CheckRound {
  CheckRound() : snapshot(buildProcessSnapshot()) {}
  // The files the round's ticks change are written once, when it ends.
  WriteBatch batch;
  const ProcessSnapshot snapshot;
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
  const auto found = round->snapshot.find(name);
  return found == round->snapshot.end() ? 0 : found->second;
}
