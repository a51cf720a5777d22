// The installed daemon and a nice value against the rest of the machine. A CPU-bound target and
// a nice-0 busy loop started in another session (its own autogroup, as `setsid` gives) run pinned
// to one core; the target's share of that core, from /proc/PID/stat utime+stime over a few
// seconds, with the target at nice -19 (goal: at least 95 %), at nice +10 (goal: at most 15 %) and
// after it was removed from the configuration (back to about 50 %). Beside each, its share of
// what the two got together, which other load on the core does not dilute.
//
//   build/bench/cpu/cpu_share_bench INSTALLED_TREE [SECONDS]
// Run as root. The tree is copied; nothing in it is changed.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "installed_daemon.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using plist::Dictionary;

namespace {

const std::string kTarget = "vcpubusy";
const std::string kRival = "vcpurival";

// `program` with its output thrown away, on `core` only; in a session of its own when asked.
pid_t startPinned(const std::string &program, int core, bool ownSession) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (ownSession) setsid();
  cpu_set_t cores;
  CPU_ZERO(&cores);
  CPU_SET(core, &cores);
  sched_setaffinity(0, sizeof cores, &cores);
  dropOutput();
  execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
  _exit(127);
}

class Bench {
 public:
  Bench(const std::string &installed, int seconds) : daemon_(installed), seconds_(seconds) {
    fs::create_directories(daemon_.root() + "/targets");
    for (const std::string &name : {kTarget, kRival}) fs::copy_file("/usr/bin/yes", daemon_.root() + "/targets/" + name);
  }
  ~Bench() {
    for (pid_t pid : {target_, rival_}) {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  void run() {
    const int core = static_cast<int>(std::thread::hardware_concurrency()) - 1;
    configure(-19);
    daemon_.start();
    target_ = startPinned(daemon_.root() + "/targets/" + kTarget, core, false);
    rival_ = startPinned(daemon_.root() + "/targets/" + kRival, core, true);
    printf("target and a nice-0 busy loop of another session, both on core %d, %d s each\n", core, seconds_);
    measure("nice -19", "[CPU权重] 目标 nice:-19 权重:71755 -> [成功]", "goal >= 95 %");
    configure(10);
    daemon_.postApply();
    measure("nice +10", "[CPU权重] 目标 nice:10 权重:110 -> [成功]", "goal <= 15 %");
    daemon_.writeConfiguration(Dictionary{{"Enabled", true}, {"AppConfigs", Dictionary{}}});
    daemon_.postApply();
    measure("removed", "[恢复] 目标: " + kTarget, "about 50 %");
  }

 private:
  void configure(int nice) {
    daemon_.writeConfiguration(Dictionary{
        {"Enabled", true},
        {"AppConfigs", Dictionary{{kTarget, Dictionary{{"NiceValue", nice}, {"JetsamPriority", -1}}}}}});
  }

  // Waits for the line that says the step took effect, lets the scheduler settle, then measures.
  void measure(const char *step, const std::string &line, const char *goal) {
    if (!waitFor([&] { return daemon_.log().find(line) != std::string::npos; })) {
      printf("%-9s: the daemon never logged \"%s\"\n", step, line.c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long targetBefore = cpuTicksOf(target_);
    const long long rivalBefore = cpuTicksOf(rival_);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds_));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double target = double(cpuTicksOf(target_) - targetBefore) / double(sysconf(_SC_CLK_TCK));
    const double rival = double(cpuTicksOf(rival_) - rivalBefore) / double(sysconf(_SC_CLK_TCK));
    printf("%-9s: target %5.1f %% of the core, rival %5.1f %%; target's share of the two %5.1f %% (%s)\n", step,
           100 * target / elapsed, 100 * rival / elapsed, target + rival > 0 ? 100 * target / (target + rival) : 0.0,
           goal);
  }

  InstalledDaemon daemon_;
  int seconds_;
  pid_t target_ = 0;
  pid_t rival_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || geteuid() != 0) {
    fprintf(stderr, "usage (as root): %s INSTALLED_TREE [SECONDS]\n", argv[0]);
    return 2;
  }
  Bench bench(argv[1], argc > 2 ? std::max(1, atoi(argv[2])) : 5);
  bench.run();
  return 0;
}
