#include "restore_defaults.h"

#include "kernel_interface.h"
#include "log.h"
#include "restart_record.h"
#include "settings_in_force.h"
#include "status_file.h"
#include "strong_lock.h"

void restoreDefaultsForProcess(const std::string &name, int32_t pid) {
  ApplicationLock lock;
  updateStatusFile(name, 0, 0, 0);
  if (pid == 0) return;
  releaseStrongLock(name);
  logDashSeparator();
  logLine("[%s] [恢复] 目标: %s PID: %d\n", name.c_str(), pid);
  darwin::setpriority(PRIO_PROCESS, pid, 0);
  // Under systemd each hand-back is a call of its own; a refused one is named, and the next runs.
  constexpr const char *kRefused = "[恢复] 交还 systemd 单元";
  if (setCpuWeight(pid, 0) != 0) logBusRefusal(kRefused);
  if (setMemlimitProperties(pid, memorystatus_memlimit_properties_t{}) != 0) logBusRefusal(kRefused);
  if (setProcessIsManaged(pid, true) != 0) logBusRefusal(kRefused);
  setPriorityProperties(pid, 0, 0);
  forgetApplied(pid);
  logLine("[%s] [守护] %s PID:%d\n", name.c_str(), pid);
}
