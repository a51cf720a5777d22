/*
 * Hands targets that are no longer in force back to the system, locking for one name at a time
 * while a single batch spans them all.
 */
#include "restore_targets.h"

#include "restart_record.h"
#include "restore_defaults.h"
#include "queue_check.h"
#include "settings_in_force.h"
#include "status_file.h"
#include "write_batch.h"

void restoreTargets(const std::vector<std::string> &names) {
  ON_QUEUE_ONLY(workerQueue());
  WriteBatch batch;
  for (const std::string &name : names) {
    ApplicationLock lock;
    if (isTargetInForce(name)) {
      // The target's processes stay applied, so targetsWithAppliedProcesses must name it again.
      setRestoreUnderway(name, false);
      continue;
    }
    const std::vector<AppliedProcess> running = forgetGoneProcessesOf(name);
    for (const AppliedProcess &process : running) restoreDefaultsForProcess(name, process.pid);
    if (running.empty()) updateStatusFile(name, 0, 0, 0);
  }
}
