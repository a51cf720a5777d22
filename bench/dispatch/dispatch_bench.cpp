/*
 * Measures the dispatch and notify layers: the cost of handing blocks to a queue, the delay of
 * timers and notifications, and what an idle set of queues costs in wake-ups and memory. The
 * benchmarks that use notify call benchRoot first, so that libroot comes from a temporary tree,
 * which main removes after the run. Idle cost is read from /proc, using thread ids that blocks on
 * the queues report.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.h"
#include "libroot_loader.h"
#include "notify.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Returns the number after the field's colon, or -1 when the file or the field is absent. stol
// skips the blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
long statusField(const std::string &file, const char *field) {
  std::ifstream status(file);
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    // The match is anchored at the line's start, so voluntary_ctxt_switches does not pick up the
    // nonvoluntary line.
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// A thread switches voluntarily when it blocks, so growth of this count stands for its wake-ups.
long threadSwitches(long tid) {
  return statusField("/proc/self/task/" + std::to_string(tid) + "/status", "voluntary_ctxt_switches");
}

// gettid runs inside the block, so the result is the thread that executed it, not the caller's.
long tidOf(const dispatch::QueuePtr &queue) {
  long tid = 0;
  dispatch::sync(queue, [&] { tid = syscall(SYS_gettid); });
  return tid;
}

// A jailbreak root of the bench's own, so posts stay inside it.
const fs::path &benchRoot() {
  // The static initialiser runs once, so later calls return the same tree.
  static const fs::path root = [] {
    char pattern[] = "/tmp/dispatch_bench.XXXXXX";
    fs::path made = mkdtemp(pattern);
    fs::create_directories(made / "usr/lib");
    fs::copy_file(LIBROOT_LIBRARY, made / "usr/lib/libroot.so");
    libroot::useLibraryForTesting((made / "usr/lib/libroot.so").c_str());
    return made;
  }();
  return root;
}

void BM_SyncRoundTrip(benchmark::State &state) {
  auto queue = dispatch::queue_create("bench.sync");
  for (auto _ : state) dispatch::sync(queue, [] {});
}
BENCHMARK(BM_SyncRoundTrip);

void BM_AsyncThousandThenSync(benchmark::State &state) {
  auto queue = dispatch::queue_create("bench.async");
  long counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) dispatch::async(queue, [&counter] { ++counter; });
    // The empty block runs after the thousand queued before it, so an iteration covers running
    // them and not just queuing them.
    dispatch::sync(queue, [] {});
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AsyncThousandThenSync);

// How late a one-shot timer with no leeway runs; it must never be early.
void BM_TimerLateness(benchmark::State &state) {
  auto queue = dispatch::queue_create("bench.timer");
  double totalLateUs = 0;
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable done;
    bool fired = false;
    // Taken before the timer is created and armed, so that set-up counts as lateness: arming 10 us
    // after this line adds 10 us.
    const auto due = Clock::now() + milliseconds(2);
    auto timer = dispatch::source_timer_create(queue);
    dispatch::source_set_event_handler(timer, [&] {
      totalLateUs += std::chrono::duration<double, std::micro>(Clock::now() - due).count();
      std::lock_guard<std::mutex> lock(mutex);
      fired = true;
      // Notifying under the lock keeps the waiter from returning and destroying the condition
      // variable during this call.
      done.notify_one();
    });
    dispatch::source_set_timer(timer, milliseconds(2), dispatch::FOREVER, dispatch::Nanoseconds::zero());
    dispatch::resume(timer);
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return fired; });
  }
  state.counters["late_us"] = totalLateUs / double(state.iterations());
}
BENCHMARK(BM_TimerLateness)->Iterations(200);

void BM_NotifyPostToHandler(benchmark::State &state) {
  benchRoot();
  auto queue = dispatch::queue_create("bench.notify");
  std::mutex mutex;
  std::condition_variable arrived;
  int calls = 0;
  int token = 0;
  notify_register_dispatch("bench.post", &token, queue, [&](int) {
    std::lock_guard<std::mutex> lock(mutex);
    ++calls;
    arrived.notify_one();
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    // The count is noted before the post and the lock is released for it, so the handler can run
    // at once. If calls goes from 4 to 5 before the wait begins, the predicate already holds and
    // no wake-up is missed.
    const int before = calls;
    lock.unlock();
    notify_post("bench.post");
    lock.lock();
    arrived.wait(lock, [&] { return calls > before; });
  }
  // The handler refers to this function's locals, so the registration ends before they do.
  notify_cancel(token);
}
BENCHMARK(BM_NotifyPostToHandler);

// The daemon's shape at rest: two queues with a far repeating timer each, the main run loop on a
// thread with a notification registration. Reports wake-ups per idle second and the memory the
// layer added.
void BM_IdleDaemonShape(benchmark::State &state) {
  benchRoot();
  // Read after benchRoot, so loading libroot is not counted as memory the layer added.
  const long rssBefore = statusField("/proc/self/status", "VmRSS");
  auto debounce = dispatch::queue_create("bench.debounce");
  auto worker = dispatch::queue_create("bench.worker");
  std::vector<dispatch::SourcePtr> timers;
  for (const auto &queue : {debounce, worker}) {
    auto timer = dispatch::source_timer_create(queue);
    dispatch::source_set_event_handler(timer, [] {});
    dispatch::source_set_timer(timer, std::chrono::seconds(1800), std::chrono::seconds(1800), std::chrono::seconds(5));
    dispatch::resume(timer);
    timers.push_back(timer);
  }
  std::thread mainThread([] { dispatch::RunLoop::run(); });
  int token = 0;
  notify_register_dispatch("bench.idle", &token, dispatch::main_queue(), [](int) {});
  // The run loop's thread is started before this, because tidOf waits for the main queue to run
  // its block.
  const long tids[] = {tidOf(debounce), tidOf(worker), tidOf(dispatch::main_queue())};
  std::this_thread::sleep_for(milliseconds(100));
  const long rssAfter = statusField("/proc/self/status", "VmRSS");

  long wakeups = 0;
  double seconds = 0;
  for (auto _ : state) {
    long before = 0, after = 0;
    for (long tid : tids) before += threadSwitches(tid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (long tid : tids) after += threadSwitches(tid);
    // Only switches during the sleep are added: 6 over 2 seconds would report 3 per second.
    wakeups += after - before;
  }
  state.counters["wakeups_per_s"] = double(wakeups) / seconds;
  state.counters["added_rss_kib"] = double(rssAfter - rssBefore);

  notify_cancel(token);
  // The loop has to be stopped before the join, which would otherwise wait forever.
  dispatch::RunLoop::stop();
  mainThread.join();
}
BENCHMARK(BM_IdleDaemonShape)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!benchRoot().empty()) fs::remove_all(benchRoot());
  return 0;
}
