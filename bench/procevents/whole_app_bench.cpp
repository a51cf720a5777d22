// The installed daemon holding a whole app (a target with AllProcesses on, its processes copies of
// one program), with memory limits so that each process of the app sits in the app's cgroup:
//  - a process joining the held app: from its start to its nice value read back as configured,
//    50 times (median and worst);
//  - an app of 30 processes: the daemon's CPU time for a pass that applies the app anew (its nice
//    value changed each time), per held process, against the same for a target of one process.
//    Both in this one run; the ratio is the figure.
//
//   build/bench/procevents/whole_app_bench INSTALLED_TREE
// Run as root. The tree is copied; nothing in it is changed.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installed_daemon.h"

extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using plist::Dictionary;

namespace {

constexpr int kJoins = 50;
constexpr int kAppProcesses = 30;
constexpr int kPasses = 40;
constexpr int kMemoryLimitMB = 4096;
const std::string kApp = "vtwhole";
const std::string kSingle = "vtsingle";
// Started and stopped while the joins are measured: a target's own start, for comparison.
const std::string kFresh = "vtfresh";

pid_t spawn(const std::string &program, const std::string &name) {
  std::string arg0 = name, arg1 = "3600";
  char *argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

int niceOf(pid_t pid) {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, id_t(pid));
  return errno == 0 ? nice : 1000;
}

double cpuSecondsOf(pid_t pid) {
  double total = 0;
  for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::istringstream fields(readText(task.path() / "schedstat"));
    double nanoseconds = 0;
    fields >> nanoseconds;
    total += nanoseconds / 1e9;
  }
  return total;
}

// Whether the process sits in a memory cgroup of ours (its limits are the app's).
bool inCgroupOfOurs(pid_t pid) {
  std::istringstream lines(readText("/proc/" + std::to_string(pid) + "/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(":memory:") != std::string::npos) return line.find("/vantrell/") != std::string::npos;
  }
  return false;
}

Dictionary settings(int nice, bool all) {
  Dictionary entry{{"NiceValue", nice}, {"JetsamPriority", -1}, {"MemLimitActive", kMemoryLimitMB}};
  if (all) entry["AllProcesses"] = true;
  return entry;
}

class Bench {
 public:
  explicit Bench(const std::string &installed) : daemon_(installed) {
    fs::create_directories(daemon_.root() + "/targets");
    for (const std::string &name : {kApp, kSingle, kFresh}) fs::copy_file("/bin/sleep", daemon_.root() + "/targets/" + name);
  }
  ~Bench() {
    for (pid_t pid : started_) kill(pid, SIGKILL);
    for (pid_t pid : started_) waitpid(pid, nullptr, 0);
  }

  void start() {
    single_ = startCopy(kSingle);
    for (int i = 0; i < kAppProcesses; ++i) app_.push_back(startCopy(kApp));
    configure(5);
    daemon_.start();
    if (!waitFor([&] { return allAt(5); })) {
      fprintf(stderr, "the daemon did not hold the app:\n%s\n", daemon_.log().c_str());
      exit(1);
    }
  }

  void joins() {
    std::vector<double> niced, moved, fresh;
    for (int i = 0; i < kJoins; ++i) {
      fresh.push_back(freshStart());
      const Clock::time_point start = Clock::now();
      const pid_t pid = spawn(daemon_.root() + "/targets/" + kApp, kApp);
      std::optional<double> nicedAfter;
      while (Clock::now() - start < std::chrono::seconds(60)) {
        if (!nicedAfter && niceOf(pid) == nice_) nicedAfter = milliseconds(Clock::now() - start);
        if (nicedAfter && inCgroupOfOurs(pid)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
      niced.push_back(nicedAfter.value_or(-1));
      moved.push_back(milliseconds(Clock::now() - start));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    printf("a process joining a held app, %d joins (goal: median <= 5 ms, worst <= 50 ms):\n", kJoins);
    printf("  start to nice value and band applied: median %.2f ms, worst %.2f ms\n", percentile(niced, 0.5),
           *std::max_element(niced.begin(), niced.end()));
    printf("  start to inside the app's cgroup too: median %.2f ms, worst %.2f ms\n", percentile(moved, 0.5),
           *std::max_element(moved.begin(), moved.end()));
    printf("  beside them, a target of one process starting, to its nice value: median %.2f ms, worst %.2f ms\n",
           percentile(fresh, 0.5), *std::max_element(fresh.begin(), fresh.end()));
  }

  void passes() {
    // The single target alone first, then the app alone, each applied anew in every pass.
    const double single = passCost(kSingle, {single_});
    const double app = passCost(kApp, app_);
    printf("a pass applying anew: one single-process target %.3f ms; an app of %d processes %.3f ms, %.3f ms per "
           "held process; per held process / single target = %.2f   (goal <= 1.5)\n",
           single * 1000, kAppProcesses, app * 1000, app * 1000 / kAppProcesses, app / kAppProcesses / single);
  }

 private:
  pid_t startCopy(const std::string &name) {
    const pid_t pid = spawn(daemon_.root() + "/targets/" + name, name);
    started_.push_back(pid);
    return pid;
  }

  // A target that was not running starts: the time to its nice value; then it exits again.
  double freshStart() {
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(daemon_.root() + "/targets/" + kFresh, kFresh);
    while (niceOf(pid) != nice_ && Clock::now() - start < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    const double took = milliseconds(Clock::now() - start);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string exited = "[进程] 目标: " + kFresh + " 已退出";
    ++freshStarts_;
    waitFor([&] { return count(daemon_.log(), exited) == freshStarts_; });
    return took;
  }

  static int count(const std::string &text, const std::string &line) {
    int found = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
    return found;
  }

  void configure(int nice, const std::string &only = "") {
    nice_ = nice;
    Dictionary targets;
    if (only.empty()) targets[kFresh] = settings(nice, false);
    if (only != kApp) targets[kSingle] = settings(nice, false);
    if (only != kSingle) targets[kApp] = settings(nice, true);
    daemon_.writeConfiguration(Dictionary{{"Enabled", true}, {"AppConfigs", targets}});
  }

  bool allAt(int nice) const {
    if (niceOf(single_) != nice) return false;
    return std::all_of(app_.begin(), app_.end(), [&](pid_t pid) { return niceOf(pid) == nice; });
  }

  // The daemon's CPU time per pass that applies `name` anew, the other target not named.
  double passCost(const std::string &name, const std::vector<pid_t> &pids) {
    const auto applied = [&](int nice) {
      return std::all_of(pids.begin(), pids.end(), [&](pid_t pid) { return niceOf(pid) == nice; });
    };
    configure(4, name);
    daemon_.postApply();
    waitFor([&] { return applied(4); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double before = cpuSecondsOf(daemon_.pid());
    for (int pass = 0; pass < kPasses; ++pass) {
      const int nice = pass % 2 == 0 ? 6 : 4;
      configure(nice, name);
      daemon_.postApply();
      waitFor([&] { return applied(nice); });
      // The pass ends with its files; the last process applied is not its last step.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return (cpuSecondsOf(daemon_.pid()) - before) / kPasses;
  }

  InstalledDaemon daemon_;
  pid_t single_ = 0;
  std::vector<pid_t> app_;
  std::vector<pid_t> started_;
  int nice_ = 5;
  int freshStarts_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || geteuid() != 0) {
    fprintf(stderr, "usage (as root): %s INSTALLED_TREE\n", argv[0]);
    return 2;
  }
  Bench bench(argv[1]);
  bench.start();
  bench.joins();
  bench.passes();
  return 0;
}
