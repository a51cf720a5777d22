/*
 * Answers each tick's lookup from the daemon's open round, opening one when there is none.
 */
#include "check_round.h"

#include "daemon.h"
#include "daemon_queues.h"
#include "log_maintenance.h"
#include "queue_check.h"

int32_t pidInCheckRound(const std::string &name) {
  ON_QUEUE_ONLY(debounceQueue());
  std::optional<CheckRound> &round = currentDaemon().checkRound;
  if (!round) {
    checkLogSizeAndClearIfNeeded();
    round.emplace();
    // The queue is serial, so this reset cannot run before the current tick returns.
    dispatch::async(debounceQueue(), [] { currentDaemon().checkRound.reset(); });
  }
  return round->processes.find(name);
}
