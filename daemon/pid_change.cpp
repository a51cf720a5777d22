/*
 * Tells a target's start from its exit by the pid alone, 0 meaning no process, and brings log,
 * limits, status entry and restart record into line.
 */
#include "pid_change.h"

#include "limit_application.h"
#include "log.h"
#include "restart_record.h"
#include "status_file.h"

void followPidChange(const std::string &name, const vantrell::AppConfig &config, int32_t pid) {
  logDashSeparator();
  if (pid != 0) {
    logLine("[%s] [进程] 目标: %s 已启动 PID: %d \n", name.c_str(), pid);
    forgetGoneProcessesOf(name);
    applyLimitsForApp(name, config, pid);
  } else {
    logLine("[%s] [进程] 目标: %s 已退出\n", name.c_str());
    updateStatusFile(name, 0, 0, 0);
    forgetGoneProcessesOf(name);
  }
}
