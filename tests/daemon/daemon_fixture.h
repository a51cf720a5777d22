// The daemon's passes, ticks and patrol driven by hand on real idle processes, with the kernel
// simulated and every timer quiet unless a test shortens it. A fresh daemon, files and kernel for
// each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apply_pass.h"
#include "daemon.h"
#include "daemon_queues.h"
#include "patrol.h"
#include "restart_record.h"
#include "scheduling_timings.h"
#include "sim_kernel.h"
#include "target_tables.h"
#include "test_support.h"

namespace daemontest {

using Lines = std::vector<std::string>;

inline const std::string kDash = "----------------------------------------";
inline const std::string kEquals = "========================================";

inline plist::Dictionary enabledWith(plist::Dictionary targets) {
  return {{"Enabled", true}, {"AppConfigs", std::move(targets)}};
}

inline bool has(const Lines &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline std::string started(const std::string &name, pid_t pid) {
  return "[进程] 目标: " + name + " 已启动 PID: " + std::to_string(pid) + " ";
}
inline std::string done(const std::string &name, pid_t pid) {
  return "[守护] " + name + " PID:" + std::to_string(pid) + " 完成";
}
inline std::string restored(const std::string &name, pid_t pid) {
  return "[恢复] 目标: " + name + " PID: " + std::to_string(pid);
}

// Timers that would fire during a test only when a test wants them to.
inline SchedulingTimings quietTimings() {
  using namespace std::chrono_literals;
  SchedulingTimings timings;
  timings.debounce = 20ms;
  timings.patrolPeriod = 1h;
  timings.patrolLeeway = 0ms;
  timings.checkIntervalUnit = 1h;
  timings.checkLeeway = 0ms;
  timings.strongLockLook = 1h;
  timings.strongLockLeeway = 0ms;
  // Every start is read as it comes; the tests of settling starts turn it on.
  timings.startSettle = 0ms;
  return timings;
}

class DaemonFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    removeSharedFiles();
    simkernel::reset();
  }

  // The daemon killed and started again, with `timings`: what it held in memory is gone, the
  // files stay.
  void freshDaemon(const SchedulingTimings &timings = quietTimings()) {
    daemon_.reset();
    daemon_ = std::make_unique<Daemon>(timings);
  }

  // A target process the simulated kernel knows.
  std::unique_ptr<TargetProcess> start(const std::string &name) {
    auto process = std::make_unique<TargetProcess>(name);
    simkernel::addProcess(process->pid());
    return process;
  }

  // One apply pass, and the restores it handed to the worker.
  Lines pass() {
    dispatch::sync(debounceQueue(), executeMemoryLimits);
    dispatch::sync(workerQueue(), [] {});
    return log.takeLines();
  }

  // One patrol tick, its work and the pids it hands back.
  Lines patrol() {
    dispatch::sync(debounceQueue(), runGlobalPatrol);
    dispatch::sync(workerQueue(), [] {});
    dispatch::sync(debounceQueue(), [] {});
    return log.takeLines();
  }

  template <typename Read>
  auto tables(Read read) {
    decltype(read(targetTables())) result;
    dispatch::sync(debounceQueue(), [&] { result = read(targetTables()); });
    return result;
  }

  LogCapture log;
  const std::string a = uniqueName('a');
  const std::string b = uniqueName('b');

 private:
  // Ends before the log capture: its last work may still write lines.
  std::unique_ptr<Daemon> daemon_ = std::make_unique<Daemon>(quietTimings());
};

}  // namespace daemontest
