// An apply pass with nothing changed over 50 targets among about 1000 processes, set beside one
// bare process snapshot; and the time from the apply notification to the first kernel request.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "apply_pass.h"
#include "bench_tree.h"
#include "configuration.h"
#include "daemon_queues.h"
#include "jbroot_path.h"
#include "log.h"
#include "notify.h"
#include "plist_file.h"
#include "process_snapshot.h"
#include "sim_kernel.h"

namespace {

constexpr int kTargets = 50;
constexpr int kOtherProcesses = 950;

struct Machine {
  std::string root = makeBenchTree();
  IdleProcesses processes;
  FILE *log = fopen("/dev/null", "w");

  Machine() {
    setLogStreamForTesting(log);
    simkernel::reset();
    plist::Dictionary targets;
    for (int i = 0; i < kTargets; ++i) {
      char name[16];
      snprintf(name, sizeof name, "vbench%02d", i);
      simkernel::addProcess(processes.startNamed(root, name));
      targets[name] = plist::Dictionary{{"NiceValue", 5}, {"JetsamPriority", 30}, {"Remark", "bench"}};
    }
    processes.startAnonymous(kOtherProcesses);
    writeConfiguration(targets);
    // A log of some size, as the daemon always has one.
    if (FILE *file = fopen(getPrefPath(vantrell::kLogFileName)->c_str(), "w")) {
      fputs(std::string(100000, 'x').c_str(), file);
      fclose(file);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let every exec finish
    dispatch::sync(debounceQueue(), executeMemoryLimits);         // take every target over
  }

  void writeConfiguration(const plist::Dictionary &targets) {
    plist::writeFileAtomically(*getPrefPath(vantrell::kConfigFileName),
                               plist::Value(plist::Dictionary{{"Enabled", true}, {"AppConfigs", targets}}), 0644);
  }
};

Machine &machine() {
  static Machine instance;
  return instance;
}

void BM_BareSnapshot(benchmark::State &state) {
  machine();
  for (auto _ : state) benchmark::DoNotOptimize(buildProcessSnapshot());
}
BENCHMARK(BM_BareSnapshot)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_UnchangedApplyPass(benchmark::State &state) {
  machine();
  simkernel::clearCalls();
  for (auto _ : state) dispatch::sync(debounceQueue(), executeMemoryLimits);
  if (!simkernel::calls().empty()) state.SkipWithError("an unchanged pass made kernel calls");
}
BENCHMARK(BM_UnchangedApplyPass)->Unit(benchmark::kMillisecond)->MinTime(2);

// From notify_post to the first kernel request of the pass it causes, less the 150 ms debounce.
void BM_NotificationToFirstKernelCall(benchmark::State &state) {
  Machine &m = machine();
  static std::once_flag listening;
  std::call_once(listening, [] {
    std::thread([] { dispatch::RunLoop::run(); }).detach();
    static int token = 0;
    notify_register_dispatch(vantrell::kApplyNotification, &token, dispatch::main_queue(),
                             [](int) { applyMemoryLimits(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  std::atomic<int64_t> firstCall{0};
  simkernel::setBeforeCallHook([&](const simkernel::Call &) {
    int64_t expected = 0;
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    firstCall.compare_exchange_strong(expected, now);
  });
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // One target's settings change, so the pass has something to send.
    plist::Dictionary targets;
    for (int i = 0; i < kTargets; ++i) {
      char name[16];
      snprintf(name, sizeof name, "vbench%02d", i);
      targets[name] = plist::Dictionary{{"NiceValue", i == 0 ? round % 2 : 5}, {"JetsamPriority", 30}, {"Remark", "bench"}};
    }
    ++round;
    m.writeConfiguration(targets);
    firstCall = 0;
    state.ResumeTiming();
    const auto posted = std::chrono::steady_clock::now();
    notify_post(vantrell::kApplyNotification);
    while (firstCall.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto reached = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(firstCall.load()));
    state.SetIterationTime(std::chrono::duration<double>(reached - posted).count() - 0.150);
    dispatch::sync(debounceQueue(), [] {});
  }
  simkernel::setBeforeCallHook(nullptr);
}
BENCHMARK(BM_NotificationToFirstKernelCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
