/*
 * Runs a repeating check for each armed target on the debounce queue. armCheckTimer replaces the
 * target's timer with one that passes its own copies of the name and settings to runTargetCheck.
 * The check compares the pid found now with the last known one, then either follows the change or
 * applies the settings again to the process that stayed.
 */
#include "target_check.h"

#include "check_round.h"
#include "daemon_queues.h"
#include "limit_application.h"
#include "log.h"
#include "pid_change.h"
#include "process_events.h"
#include "queue_check.h"
#include "scheduling_timings.h"
#include "target_takeover.h"

void armCheckTimer(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config,
                   int32_t interval) {
  ON_QUEUE_ONLY(debounceQueue());
  cancelCheckTimer(tables, name);
  const SchedulingTimings timings = schedulingTimings();
  // About thirty years at most: far enough to mean never, near enough not to overflow a deadline.
  constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 365 * 30);
  // Dividing the limit avoids multiplying first: with a 1 s unit the cut is at 946,080,000, so an
  // interval of 2,000,000,000 becomes kLongest.
  const std::chrono::nanoseconds period = interval > kLongest / timings.checkIntervalUnit
                                              ? kLongest
                                              : timings.checkIntervalUnit * interval;
  dispatch::SourcePtr timer = dispatch::source_timer_create(debounceQueue());
  dispatch::source_set_timer(timer, period, period, timings.checkLeeway);
  dispatch::source_set_event_handler(timer, [name, config, interval] { runTargetCheck(name, config, interval); });
  dispatch::resume(timer);
  tables.checkTimers[name] = std::move(timer);
}

void runTargetCheck(const std::string &name, const vantrell::AppConfig &config, int32_t interval) {
  ON_QUEUE_ONLY(debounceQueue());
  TargetTables &tables = targetTables();
  const int32_t pid = pidInCheckRound(name);
  const int32_t last = lastKnownPid(tables, name);
  // An exit (pid 0) counts as a change too; when both are 0, nothing is done.
  if (pid != last) {
    followPidChange(name, config, pid);
    tables.lastKnownPids[name] = pid;
    watchExitsOfKnownTargets();
  } else if (pid != 0) {
    logDashSeparator();
    logLine("[%s] [守护] 目标: %s | 检测: %ds | PID: %d\n", name.c_str(), interval, pid);
    applyLimitsForApp(name, config, pid);
    reapplyAppProcesses(tables, name, config, pid);
  }
}
