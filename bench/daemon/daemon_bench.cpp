// An apply pass with nothing changed over 50 targets among about 1000 processes, set beside one
// bare process snapshot; and the time from a request or the apply notification to the first
// kernel request of the pass, less the 150 ms debounce, with this machine's own processes and
// with about 1000. The daemon hears process events as it does when installed (as root; without
// them its passes scan), so passes take their targets from the table the events keep. The
// figures of the goals are printed at the end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <mutex>
#include <thread>

#include "apply_pass.h"
#include "bench_tree.h"
#include "configuration.h"
#include "daemon.h"
#include "daemon_queues.h"
#include "../../tests/support/preferences_path.h"
#include "log.h"
#include "notify.h"
#include "plist_file.h"
#include "process_events.h"
#include "process_snapshot.h"
#include "sim_kernel.h"

namespace {

constexpr int kTargets = 50;
constexpr int kCrowd = 950;

class Machine {
 public:
  Machine() {
    setLogStreamForTesting(log_);
    startProcessEvents();
    simkernel::reset();
    for (int i = 0; i < kTargets; ++i) simkernel::addProcess(processes_.startNamed(root_, targetName(i)));
    changeOneTarget(0);
    // A log of some size, as the daemon always has one.
    if (FILE *file = fopen(getPrefPath(vantrell::kLogFileName)->c_str(), "w")) {
      fputs(std::string(100000, 'x').c_str(), file);
      fclose(file);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let every exec finish
    dispatch::sync(debounceQueue(), executeMemoryLimits);         // take every target over
  }

  void addCrowd() {
    if (crowded_) return;
    crowded_ = true;
    processes_.startAnonymous(kCrowd);
  }

  // The first target's settings change with each round, so the next pass sends at once.
  void changeOneTarget(int round) {
    plist::Dictionary targets;
    for (int i = 0; i < kTargets; ++i) {
      targets[targetName(i)] =
          plist::Dictionary{{"NiceValue", i == 0 ? round % 2 : 5}, {"JetsamPriority", 30}, {"Remark", "bench"}};
    }
    plist::writeFileAtomically(*getPrefPath(vantrell::kConfigFileName),
                               plist::Value(plist::Dictionary{{"Enabled", true}, {"AppConfigs", targets}}), 0644);
  }

 private:
  static std::string targetName(int i) {
    char name[16];
    snprintf(name, sizeof name, "vbench%02d", i);
    return name;
  }

  std::string root_ = makeBenchTree();
  FILE *log_ = fopen("/dev/null", "w");
  IdleProcesses processes_;
  bool crowded_ = false;
};

Machine &machine() {
  static Machine instance;
  return instance;
}

void listenForApplyNotifications() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] { dispatch::RunLoop::run(); }).detach();
    static int token = 0;
    notify_register_dispatch(vantrell::kApplyNotification, &token, dispatch::main_queue(),
                             [](int) { applyMemoryLimits(); });
  });
}

// Time from `trigger` to the first kernel request of the pass it causes, less the debounce.
void timeToFirstKernelCall(benchmark::State &state, const std::function<void()> &trigger) {
  Machine &m = machine();
  std::atomic<int64_t> firstCall{0};
  simkernel::setBeforeCallHook([&](const simkernel::Call &) {
    int64_t none = 0;
    firstCall.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
  });
  int round = 0;
  for (auto _ : state) {
    m.changeOneTarget(++round);
    firstCall = 0;
    const auto triggered = std::chrono::steady_clock::now();
    trigger();
    while (firstCall.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const auto reached = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(firstCall.load()));
    state.SetIterationTime(std::chrono::duration<double>(reached - triggered).count() - 0.150);
    dispatch::sync(debounceQueue(), [] {});
  }
  simkernel::setBeforeCallHook(nullptr);
}

void BM_RequestToFirstKernelCall(benchmark::State &state) {
  if (state.range(0)) machine().addCrowd();
  timeToFirstKernelCall(state, applyMemoryLimits);
}

void BM_NotificationToFirstKernelCall(benchmark::State &state) {
  if (state.range(0)) machine().addCrowd();
  listenForApplyNotifications();
  timeToFirstKernelCall(state, [] { notify_post(vantrell::kApplyNotification); });
}

void BM_ReadConfiguration(benchmark::State &state) {
  machine();
  const std::string path = *getPrefPath(vantrell::kConfigFileName);
  for (auto _ : state) benchmark::DoNotOptimize(vantrell::readConfiguration(path));
}

void BM_BareSnapshot(benchmark::State &state) {
  machine().addCrowd();
  for (auto _ : state) benchmark::DoNotOptimize(buildProcessSnapshot());
}

// The same scan where the pass runs it, for a like-with-like ratio.
void BM_SnapshotOnDebounceQueue(benchmark::State &state) {
  machine().addCrowd();
  for (auto _ : state) dispatch::sync(debounceQueue(), [] { benchmark::DoNotOptimize(buildProcessSnapshot()); });
}

// A scan after a quiet pause, as the one of a pass that a notification wakes.
void BM_SnapshotAfterAPause(benchmark::State &state) {
  machine().addCrowd();
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    state.ResumeTiming();
    benchmark::DoNotOptimize(buildProcessSnapshot());
  }
}

void BM_UnchangedApplyPass(benchmark::State &state) {
  machine().addCrowd();
  dispatch::sync(debounceQueue(), executeMemoryLimits);
  simkernel::clearCalls();
  for (auto _ : state) dispatch::sync(debounceQueue(), executeMemoryLimits);
  if (!simkernel::calls().empty()) state.SkipWithError("an unchanged pass made kernel calls");
}

// Without the crowd first (arg 0), then with it (arg 1): the crowd stays once added.
BENCHMARK(BM_RequestToFirstKernelCall)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NotificationToFirstKernelCall)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadConfiguration)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareSnapshot)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_SnapshotOnDebounceQueue)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_UnchangedApplyPass)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_SnapshotAfterAPause)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_RequestToFirstKernelCall)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NotificationToFirstKernelCall)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Keeps each benchmark's time for the goals' figures.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      const std::string &args = run.run_name.args;
      times_[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printGoals() const {
    const double pass = time("BM_UnchangedApplyPass");
    const double snapshot = time("BM_BareSnapshot");
    if (pass > 0 && snapshot > 0) printf("\nunchanged pass / bare snapshot = %.3f   (goal <= 0.1)\n", pass / snapshot);
    const double few = time("BM_NotificationToFirstKernelCall/0");
    const double crowd = time("BM_NotificationToFirstKernelCall/1");
    if (crowd > 0) printf("notification -> first kernel call beyond the debounce, %d extra processes: %.2f ms (few: %.2f ms; goal <= 5 ms)\n", kCrowd, crowd, few);
  }

 private:
  double time(const std::string &name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Ends before the machine's processes do, so no event of theirs reaches it at exit.
  Daemon daemon;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printGoals();
  fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
