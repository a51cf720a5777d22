// The daemon at scale, on the real Linux backend (run as root):
//  - the first apply pass over 300 running targets (and over 30, for the ratio);
//  - 1000 targets with a 1 s check interval that are not running: the daemon's share of a core
//    while they tick, and the time from the apply notification to a running target's new nice
//    value (the pane's change as the user sees it applied).
// Prints one figure per line; no Google Benchmark, as each figure is one long measurement.
//   daemon_scale_bench [first|idle]   (both when not named)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apply_pass.h"
#include "bench_tree.h"
#include "configuration.h"
#include "daemon.h"
#include "daemon_queues.h"
#include "darwin_priority.h"
#include "../../tests/support/preferences_path.h"
#include "log.h"
#include "notify.h"
#include "plist_file.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string targetName(const char *prefix, int i) {
  char number[8];
  snprintf(number, sizeof number, "%04d", i % 10000);
  return prefix + std::string(number);
}

void writeConfiguration(const plist::Dictionary &targets) {
  plist::writeFileAtomically(*getPrefPath(vantrell::kConfigFileName),
                             plist::Value(plist::Dictionary{{"Enabled", true}, {"AppConfigs", targets}}), 0644);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits until every process started so far shows its own program, not the forking bench's.
void settle(const std::vector<pid_t> &pids, const std::string &root) {
  for (pid_t pid : pids) {
    char link[64];
    snprintf(link, sizeof link, "/proc/%d/exe", pid);
    for (int i = 0; i < 2000; ++i) {
      char target[4096] = {};
      if (readlink(link, target, sizeof target - 1) > 0 && std::string(target).rfind(root, 0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// The first pass of a fresh daemon over `count` running targets, in seconds.
double firstPass(const std::string &root, int count) {
  IdleProcesses processes;
  std::vector<pid_t> pids;
  plist::Dictionary targets;
  for (int i = 0; i < count; ++i) {
    const std::string name = targetName("vfirst", i);
    pids.push_back(processes.startNamed(root, name));
    targets[name] = plist::Dictionary{{"NiceValue", 5}, {"JetsamPriority", 30}, {"Remark", "bench"}};
  }
  settle(pids, root);
  writeConfiguration(targets);
  Daemon daemon;
  const auto start = Clock::now();
  dispatch::sync(debounceQueue(), executeMemoryLimits);
  const double seconds = secondsSince(start);
  // Hand them back before the next round, as removing them would.
  writeConfiguration({});
  dispatch::sync(debounceQueue(), executeMemoryLimits);
  dispatch::sync(workerQueue(), [] {});
  return seconds;
}

void manyIdleTargets(const std::string &root) {
  constexpr int kIdleTargets = 1000;
  IdleProcesses processes;
  const std::string running = "vrunning";
  const pid_t pid = processes.startNamed(root, running);
  settle({pid}, root);
  plist::Dictionary targets;
  for (int i = 0; i < kIdleTargets; ++i) {
    targets[targetName("vidle", i)] = plist::Dictionary{{"CheckInterval", 1}, {"NiceValue", 3}};
  }
  auto withRunning = [&](int nice) {
    plist::Dictionary all = targets;
    all[running] = plist::Dictionary{{"NiceValue", nice}};
    writeConfiguration(all);
  };
  withRunning(1);
  Daemon daemon;
  dispatch::sync(debounceQueue(), executeMemoryLimits);

  static int token = 0;
  std::thread([] { dispatch::RunLoop::run(); }).detach();
  notify_register_dispatch(vantrell::kApplyNotification, &token, dispatch::main_queue(), [](int) { applyMemoryLimits(); });

  std::this_thread::sleep_for(std::chrono::seconds(3));  // the timers find their rhythm
  const double cpuBefore = cpuSeconds();
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const double share = (cpuSeconds() - cpuBefore) / secondsSince(wallBefore);
  printf("1000 idle targets, 1 s checks: %.1f %% of a core\n", share * 100);

  std::vector<double> delays;
  for (int round = 0; round < 10; ++round) {
    const int nice = round % 2 == 0 ? 7 : 2;
    withRunning(nice);
    const auto posted = Clock::now();
    notify_post(vantrell::kApplyNotification);
    while (darwin::getpriority(PRIO_PROCESS, pid) != nice && secondsSince(posted) < 30) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    delays.push_back(secondsSince(posted));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  std::sort(delays.begin(), delays.end());
  printf("pane change applied (notification to nice value), 10 rounds: median %.3f s, worst %.3f s\n",
         delays[delays.size() / 2], delays.back());
}

}  // namespace

int main(int argc, char **argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (geteuid() != 0) {
    fprintf(stderr, "scale_bench: run as root\n");
    return 2;
  }
  const std::string root = makeBenchTree();
  // The log as the daemon writes it, into the tree's log file.
  FILE *log = fopen(getPrefPath(vantrell::kLogFileName)->c_str(), "a");
  setLogStreamForTesting(log);
  if (only != "idle") {
    for (int count : {30, 300}) printf("first pass over %d running targets: %.2f s\n", count, firstPass(root, count));
    fflush(stdout);
  }
  if (only != "first") manyIdleTargets(root);
  setLogStreamForTesting(nullptr);
  fclose(log);
  return 0;
}
