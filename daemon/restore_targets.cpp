#include "restore_targets.h"

#include "restart_record.h"
#include "restore_defaults.h"
#include "settings_in_force.h"
#include "status_file.h"
#include "write_batch.h"

void restoreTargets(const std::vector<std::string> &names) {
  WriteBatch batch;
  for (const std::string &name : names) {
    ApplicationLock lock;
    if (isTargetInForce(name)) {
      setRestoreUnderway(name, false);
      continue;
    }
    bool restored = false;
    for (const AppliedProcess &process : appliedProcessesOf(name)) {
      if (stillRuns(process)) {
        restoreDefaultsForProcess(name, process.pid);
        restored = true;
      } else {
        forgetApplied(process.pid);
      }
    }
    if (!restored) updateStatusFile(name, 0, 0, 0);
  }
}
