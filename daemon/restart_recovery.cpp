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
  const std::set<std::string> recorded = targetsWithAppliedProcesses();
  // The memory layer of a new run knows no homes (nor, under systemd, units). Told first, for gone processes too, so that
  // what a gone one left in its cgroups goes where it came from, and the restores below, or later
  // ones, send the living home, in each hierarchy.
  for (const std::string &target : recorded) {
    for (const AppliedProcess &process : appliedProcessesOf(target)) {
      if (!process.home.empty()) adoptMemoryCgroupHome(process.pid, process.startTime, process.home);
      if (!process.cpuHome.empty()) adoptCpuCgroupHome(process.pid, process.startTime, process.cpuHome);
      if (process.unit) adoptSystemdUnitRecord(process.pid, process.startTime, *process.unit);
    }
  }
  releaseGoneCgroups();
  for (const std::string &target : recorded) {
    for (const AppliedProcess &process : forgetGoneProcessesOf(target)) {
      if (targets.count(target) == 0) restoreDefaultsForProcess(target, process.pid);
    }
  }
}
