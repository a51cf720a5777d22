#include "restart_recovery.h"

#include <set>
#include <string>

#include "config_values.h"
#include "configuration.h"
#include "kernel_interface.h"
#include "preferences_folder.h"
#include "restart_record.h"
#include "restore_defaults.h"
#include "status_file.h"
#include "write_batch.h"

void recoverFromEarlierRun() {
  removeStaleStatusFileTemporaries();
  loadRestartRecord();
  const plist::Dictionary config = readDaemonConfiguration();
  std::set<std::string> targets;
  if (vantrell::isEnabled(config)) {
    for (const auto &[name, settings] : vantrell::usableTargets(config)) targets.insert(name);
  }
  WriteBatch batch;
  for (const std::string &target : targetsWithAppliedProcesses()) {
    for (const AppliedProcess &process : forgetGoneProcessesOf(target)) {
      // The memory layer of a new run knows no homes: the restore below, or a later one, sends
      // the process where it came from.
      if (!process.home.empty()) adoptMemoryCgroupHome(process.pid, process.home);
      if (targets.count(target) == 0) restoreDefaultsForProcess(target, process.pid);
    }
  }
}
