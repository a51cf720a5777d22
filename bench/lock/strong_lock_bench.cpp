// The strong lock on the installed daemon, with 100 idle targets whose settings strip management
// (nice 5, band 50: both can be set back without CAP_SYS_RESOURCE):
//  - from a renice by someone else to the daemon putting it back, over 20 renices at random
//    moments (goal: median <= 1 s, worst <= 1.5 s);
//  - the daemon's CPU while nothing changes (goal: <= 1 % of a core);
//  - a process that renices one target 100 times a second: the corrections it sees and the lines
//    the log gains (goals: at most one correction a second, one line in 10 s).
//
//   build/bench/lock/strong_lock_bench INSTALLED_TREE [IDLE_SECONDS]
// Run as root. The tree is copied; nothing in it is changed.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "installed_daemon.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using plist::Dictionary;
using namespace std::chrono_literals;

namespace {

constexpr int kTargets = 100;
constexpr int kLockedNice = 5;
constexpr int kOutsideNice = 10;

std::string targetName(int index) {
  char name[16];
  snprintf(name, sizeof name, "vlock%03d", index);
  return name;
}

int niceOf(pid_t pid) {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
  return errno == 0 ? nice : -100;
}

size_t occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class Bench {
 public:
  explicit Bench(const std::string &installed) : daemon_(installed) {
    // Hard links to one copy of sleep: each runs under its link's name.
    const std::string targets = daemon_.root() + "/targets/";
    fs::create_directories(targets);
    fs::copy_file("/bin/sleep", targets + "sleep");
    Dictionary configs;
    for (int index = 0; index < kTargets; ++index) {
      const std::string name = targetName(index);
      fs::create_hard_link(targets + "sleep", targets + name);
      configs.emplace(name, Dictionary{{"NiceValue", kLockedNice}, {"JetsamPriority", 50}, {"StripManaged", true}});
      const pid_t pid = fork();
      if (pid == 0) {
        const std::string program = targets + name;
        execl(program.c_str(), name.c_str(), "100000", static_cast<char *>(nullptr));
        _exit(127);
      }
      targets_.push_back(pid);
    }
    daemon_.writeConfiguration(Dictionary{{"Enabled", true}, {"AppConfigs", configs}});
  }
  ~Bench() {
    for (const pid_t pid : targets_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  bool start() {
    daemon_.start();
    return waitFor([&] {
      return std::all_of(targets_.begin(), targets_.end(), [](pid_t pid) { return niceOf(pid) == kLockedNice; });
    });
  }

  void correctionDelay() {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 999);
    std::vector<double> delays;
    for (int sample = 0; sample < 20; ++sample) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      const pid_t pid = targets_[static_cast<size_t>(sample) % targets_.size()];
      setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kOutsideNice);
      const Clock::time_point changed = Clock::now();
      while (niceOf(pid) != kLockedNice && Clock::now() - changed < 5s) std::this_thread::sleep_for(1ms);
      delays.push_back(std::chrono::duration<double>(Clock::now() - changed).count());
    }
    std::sort(delays.begin(), delays.end());
    printf("outside renice -> put back, 20 samples: median %.3f s, worst %.3f s (goal: median <= 1 s, worst <= 1.5 s)\n",
           (delays[9] + delays[10]) / 2, delays.back());
  }

  void idleCost(int seconds) {
    const long long before = cpuTicksOf(daemon_.pid());
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = double(cpuTicksOf(daemon_.pid()) - before) / double(sysconf(_SC_CLK_TCK));
    printf("daemon CPU with %d idle locked targets over %d s: %.2f %% of a core (goal: <= 1 %%)\n", kTargets, seconds,
           100 * used / elapsed);
  }

  void fight(int seconds) {
    const pid_t pid = targets_[1];
    const std::string line = "[强锁] 目标: " + targetName(1) + " ";
    const size_t linesBefore = occurrences(daemon_.log(), line);
    const long long ticksBefore = cpuTicksOf(daemon_.pid());
    int corrections = 0;
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
      if (niceOf(pid) == kLockedNice) ++corrections;
      setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kOutsideNice);
      std::this_thread::sleep_for(10ms);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = double(cpuTicksOf(daemon_.pid()) - ticksBefore) / double(sysconf(_SC_CLK_TCK));
    // The first sighting is the nice value the daemon set before the fight began.
    printf("renices 100/s for %.0f s: %.2f corrections/s (goal <= 1), %zu log lines (goal <= 1 per 10 s), daemon CPU "
           "%.2f %% of a core\n",
           elapsed, (corrections - 1) / elapsed, occurrences(daemon_.log(), line) - linesBefore, 100 * used / elapsed);
  }

 private:
  InstalledDaemon daemon_;
  std::vector<pid_t> targets_;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || geteuid() != 0) {
    fprintf(stderr, "usage (as root): %s INSTALLED_TREE [IDLE_SECONDS]\n", argv[0]);
    return 2;
  }
  Bench bench(argv[1]);
  if (!bench.start()) {
    fprintf(stderr, "the daemon did not set nice %d on all %d targets\n", kLockedNice, kTargets);
    return 1;
  }
  // Let the first passes and the log settle before measuring.
  std::this_thread::sleep_for(3s);
  bench.correctionDelay();
  bench.idleCost(argc > 2 ? std::max(5, atoi(argv[2])) : 60);
  bench.fight(12);
  return 0;
}
