#include "restart_recovery.h"

#include <set>
#include <string>

#include "config_values.h"
#include "configuration.h"
#include "jbroot_path.h"
#include "restart_record.h"
#include "restore_defaults.h"
#include "status_file.h"
#include "write_batch.h"

void recoverFromEarlierRun() {
  removeStaleStatusFileTemporaries();
  loadRestartRecord();
  const std::optional<std::string> path = getPrefPath(vantrell::kConfigFileName);
  const plist::Dictionary config = path ? vantrell::readConfiguration(*path) : plist::Dictionary{};
  std::set<std::string> targets;
  if (vantrell::isEnabled(config)) {
    for (const auto &[name, settings] : vantrell::usableTargets(config)) targets.insert(name);
  }
  WriteBatch batch;
  for (const std::string &target : targetsWithAppliedProcesses()) {
    for (const AppliedProcess &process : appliedProcessesOf(target)) {
      if (!stillRuns(process)) {
        forgetApplied(process.pid);
      } else if (targets.count(target) == 0) {
        restoreDefaultsForProcess(target, process.pid);
      }
    }
  }
}
