/*
 * Extends a target's settings from an app's first process to its others, in two stages around the
 * first one's own application. joinAppProcesses groups the processes beforehand;
 * applyLimitsForAppProcess later treats them one at a time, recording each before and after its
 * changes.
 */
#include "app_process_application.h"

#include "kernel_interface.h"
#include "limit_application.h"
#include "restart_record.h"
#include "settings_in_force.h"
#include "strong_lock.h"

using vantrell::TargetSettings;

namespace {

void applyManaged(bool strip, int32_t pid) {
  setProcessIsManaged(pid, !strip);
  setProcessIsFreezable(pid, !strip);
  setElevatedInactiveJetsamPriority(pid, strip);
  // The role is set only when stripping; with false, just the three calls above are reversed.
  if (strip) darwin::setpriority(PRIO_DARWIN_ROLE, pid, PRIO_DARWIN_ROLE_UI_FOCAL);
}

}  // namespace

void joinAppProcesses(const vantrell::AppConfig &config, int32_t first, const std::vector<int32_t> &others) {
  const TargetSettings &settings = config.settings();
  // Without a memory limit or CPU weight there is nothing to share, so no process is moved.
  if (!settings.hasMemoryLimits() && !settings.hasCpuWeight()) return;
  ApplicationLock lock;
  for (const int32_t pid : others) joinProcess(pid, first);
}

void applyLimitsForAppProcess(const std::string &name, const vantrell::AppConfig &config, int32_t first, int32_t pid) {
  ApplicationLock lock;
  const TargetSettings &settings = config.settings();
  const bool limited = settings.hasMemoryLimits();
  const bool weighted = settings.hasCpuWeight();
  rememberBeforeApplying({{name, pid, limited, weighted}});
  darwin::setpriority(PRIO_PROCESS, pid, settings.niceTarget());
  // As the first process's band.
  if (const int32_t priority = settings.jetsamPriority.value(); priority != -1) sendJetsamBand(priority, pid);
  if (const std::optional<bool> strip = settings.stripsManagement()) applyManaged(*strip, pid);
  // Last: a move between cgroups waits for the kernel's other CPUs, the steps above do not.
  if (limited || weighted) joinProcess(pid, first);
  holdAppProcessInStrongLock(name, config, pid);
  // Read after the join, so the record names the cgroup the process ended up in; a part not
  // configured, or not found, is recorded as empty.
  rememberApplied(name, pid, limited ? memoryCgroupHome(pid).value_or(std::string()) : std::string(),
                  weighted ? cpuCgroupHome(pid).value_or(std::string()) : std::string(), systemdUnitRecord(pid));
}
