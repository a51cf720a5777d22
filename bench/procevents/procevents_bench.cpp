// The installed daemon on process events, with about 1000 extra idle processes on the machine:
//  - start to settings applied: a target is started 50 times; each time the time from its start
//    to its nice value read back as configured (median and worst), beside the time a bare
//    listener of this program takes to see the same start (the floor the machine sets);
//  - the cost of other processes' events: the daemon's CPU time over 10 000 execs of /bin/true,
//    as a share of the CPU time of those execs themselves, beside that of a bare listener;
//  - a storm of 4000 execs from two threads, with a target started in the middle of it: how soon
//    it has its settings, and how many apply passes the storm caused (lost events bring one);
//  - idle: the daemon's wake-ups per second and resident memory, beside the events the machine
//    had meanwhile (each one may wake the daemon; with none, it sleeps).
//
//   build/bench/procevents/procevents_bench INSTALLED_TREE [IDLE_SECONDS]
// Run as root. The tree is copied; nothing in it is changed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../../tests/support/configuration_reads.h"
#include "installed_daemon.h"
#include "procevents.h"

extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using plist::Dictionary;

namespace {

constexpr int kExtraProcesses = 1000;
constexpr int kStarts = 50;
constexpr int kQuietExecs = 10000;
constexpr int kStormExecs = 4000;
constexpr int kTargetNice = 5;
const std::string kTarget = "vtbench";
const std::string kAnchor = "vtanchor";

pid_t spawn(const std::string &program, std::vector<std::string> args, bool quiet = false) {
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  char *empty[] = {nullptr};
  pid_t pid = 0;
  const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), quiet ? empty : environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : 0;
}

void runToEnd(const char *program) {
  const pid_t pid = spawn(program, {program});
  waitpid(pid, nullptr, 0);
}

// Polls the process's nice value until it is `nice`; the time that took from `start`.
double timeToNice(pid_t pid, int nice, Clock::time_point start) {
  for (;;) {
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, id_t(pid));
    if (now == nice && errno == 0) return milliseconds(Clock::now() - start);
    if (Clock::now() - start > std::chrono::seconds(60)) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// CPU time of every thread of a process, in seconds (scheduler nanoseconds).
double cpuSecondsOfTask(const fs::path &task) {
  std::istringstream fields(readText(task / "schedstat"));
  double nanoseconds = 0;
  fields >> nanoseconds;
  return nanoseconds / 1e9;
}

double cpuSecondsOf(pid_t pid) {
  double total = 0;
  for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) total += cpuSecondsOfTask(task.path());
  return total;
}

double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long contextSwitchesOf(pid_t pid) {
  long total = 0;
  for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::istringstream lines(readText(task.path() / "status"));
    for (std::string key; lines >> key;) {
      long value = 0;
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        lines >> value;
        total += value;
      }
    }
  }
  return total;
}

std::string statusField(pid_t pid, const std::string &key) {
  std::istringstream lines(readText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  }
  return "?";
}

// A bare listener: when each process's start was seen, and how many events came. Like the
// daemon it hears every start and no other program's exit; it looks nothing up.
class EventWatch {
 public:
  EventWatch() : queue_(dispatch::queue_create("bench.events")) {
    monitor_ = procevents::monitor_create(queue_, [this](std::span<const procevents::Event> events) {
      const Clock::time_point now = Clock::now();
      thread_.store(pid_t(gettid()));
      std::lock_guard<std::mutex> guard(lock_);
      count_ += events.size();
      // Every start while recording: a start may come before its pid is known here.
      for (const procevents::Event &event : events) {
        if (event.kind == procevents::Kind::start && recording_) starts_.emplace(event.pid, now);
      }
    });
    if (monitor_) procevents::watch_exits(monitor_, {});
  }
  // The CPU time of the thread that receives the events.
  double cpuSeconds() const {
    const pid_t thread = thread_.load();
    return thread == 0 ? 0 : cpuSecondsOfTask("/proc/self/task/" + std::to_string(thread));
  }
  // Keeps when each process started from now on is seen (true), or nothing (false).
  void record(bool recording) {
    std::lock_guard<std::mutex> guard(lock_);
    recording_ = recording;
    starts_.clear();
  }
  // The start of `pid`, once seen while recording.
  std::optional<Clock::time_point> seen(pid_t pid) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = starts_.find(pid);
    if (found == starts_.end()) return std::nullopt;
    return found->second;
  }
  size_t count() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
  }

 private:
  dispatch::QueuePtr queue_;
  procevents::MonitorPtr monitor_;
  std::atomic<pid_t> thread_{0};
  std::mutex lock_;
  bool recording_ = false;
  std::unordered_map<pid_t, Clock::time_point> starts_;
  size_t count_ = 0;
};

class Bench {
 public:
  explicit Bench(const std::string &installed) : daemon_(installed) {
    fs::create_directories(daemon_.root() + "/targets");
    for (const std::string &name : {kTarget, kAnchor}) fs::copy_file("/bin/sleep", daemon_.root() + "/targets/" + name);
  }
  ~Bench() {
    for (pid_t pid : idle_) kill(pid, SIGKILL);
    for (pid_t pid : idle_) waitpid(pid, nullptr, 0);
  }

  void crowd() {
    for (int i = 0; i < kExtraProcesses; ++i) idle_.push_back(spawn("/bin/sleep", {"sleep", "3600"}));
    const pid_t anchor = startTarget(kAnchor);
    idle_.push_back(anchor);
    daemon_.writeConfiguration(
        Dictionary{{"Enabled", true},
                   {"AppConfigs", Dictionary{{kTarget, Dictionary{{"NiceValue", kTargetNice}, {"JetsamPriority", -1}}},
                                             {kAnchor, Dictionary{{"NiceValue", 1}}}}}});
    daemon_.start();
    // The first pass is over once the target that runs from the start is applied.
    const std::string anchorDone = "[守护] " + kAnchor + " PID:" + std::to_string(anchor) + " 完成";
    if (!waitFor([&] { return log().find(anchorDone) != std::string::npos; })) {
      fprintf(stderr, "the daemon did not start:\n%s\n", log().c_str());
      exit(1);
    }
    if (log().find("进程事件不可用") != std::string::npos) fprintf(stderr, "note: no process events\n");
  }

  void startToApplied() {
    std::vector<double> applied, seen;
    for (int i = 0; i < kStarts; ++i) {
      events_.record(true);
      const Clock::time_point start = Clock::now();
      const pid_t pid = startTarget(kTarget);
      applied.push_back(timeToNice(pid, kTargetNice, start));
      waitFor([&] { return events_.seen(pid).has_value(); });
      if (const auto when = events_.seen(pid)) seen.push_back(milliseconds(*when - start));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      waitFor([&] { return exitedLines() == i + 1; });
    }
    events_.record(false);
    printf("start to nice applied, %d starts, %d extra processes: median %.2f ms, worst %.2f ms\n", kStarts,
           kExtraProcesses, percentile(applied, 0.5), *std::max_element(applied.begin(), applied.end()));
    if (!seen.empty()) {
      printf("  the same starts seen by a bare listener: median %.2f ms, worst %.2f ms\n", percentile(seen, 0.5),
             *std::max_element(seen.begin(), seen.end()));
    }
  }

  void quietExecCost() {
    const double daemonBefore = cpuSecondsOf(daemon_.pid()), childrenBefore = childrenCpuSeconds();
    const double listenerBefore = events_.cpuSeconds();
    for (int i = 0; i < kQuietExecs; ++i) runToEnd("/bin/true");
    // The daemon reads what piled up after the last exec.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double daemon = cpuSecondsOf(daemon_.pid()) - daemonBefore, children = childrenCpuSeconds() - childrenBefore;
    const double listener = events_.cpuSeconds() - listenerBefore;
    printf("%d execs of /bin/true: daemon CPU %.1f ms, the execs' own CPU %.1f ms, ratio %.2f %%\n", kQuietExecs,
           daemon * 1000, children * 1000, 100 * daemon / children);
    printf("  a bare listener that only receives the same events: %.1f ms, ratio %.2f %%\n", listener * 1000,
           100 * listener / children);
    if (listener > 0) printf("  daemon / bare listener = %.2f   (goal <= 1.2)\n", daemon / listener);
  }

  void storm() {
    test_support::ConfigurationReads passes(daemon_.configurationPath());
    std::atomic<int> started{0};
    std::vector<std::thread> stormers;
    for (int t = 0; t < 2; ++t) {
      stormers.emplace_back([&] {
        for (int i = 0; i < kStormExecs / 2; ++i) {
          runToEnd("/bin/true");
          ++started;
        }
      });
    }
    waitFor([&] { return started.load() >= kStormExecs / 2; }, 600);
    const Clock::time_point start = Clock::now();
    const pid_t pid = startTarget(kTarget);
    const double latency = timeToNice(pid, kTargetNice, start);
    const int startedThen = started.load();
    for (std::thread &stormer : stormers) stormer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    printf("storm of %d execs: a target started after %d of them had its nice value after %.2f ms; apply passes "
           "during the storm: %d\n",
           kStormExecs, startedThen, latency, passes.take());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  void idle(int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = contextSwitchesOf(daemon_.pid());
    const size_t eventsBefore = events_.count();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long after = contextSwitchesOf(daemon_.pid());
    printf("idle %d s: %.2f daemon wake-ups per second while the machine had %.2f process events per second; "
           "VmRSS%s\n",
           seconds, double(after - before) / seconds, double(events_.count() - eventsBefore) / seconds,
           statusField(daemon_.pid(), "VmRSS").c_str());
  }

 private:
  std::string log() const { return daemon_.log(); }
  int exitedLines() const {
    const std::string text = log(), line = "[进程] 目标: " + kTarget + " 已退出";
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  }
  pid_t startTarget(const std::string &name) { return spawn(daemon_.root() + "/targets/" + name, {name, "3600"}); }

  InstalledDaemon daemon_;
  std::vector<pid_t> idle_;
  EventWatch events_;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || geteuid() != 0) {
    fprintf(stderr, "usage (as root): %s INSTALLED_TREE [IDLE_SECONDS]\n", argv[0]);
    return 2;
  }
  Bench bench(argv[1]);
  bench.crowd();
  bench.startToApplied();
  bench.quietExecCost();
  bench.storm();
  bench.idle(argc > 2 ? std::max(1, atoi(argv[2])) : 10);
  return 0;
}
