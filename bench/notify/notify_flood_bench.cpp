// The daemon's cost of a flood of apply notifications: posts every PERIOD ms for SECONDS from a
// child process, first as nobody (untrusted), then as root (trusted). Reports the daemon's CPU
// time over the flood as a ratio to one apply pass, and the passes the flood caused.
// The daemon's code runs in this process on the simulated kernel, registered as vantrelld
// registers, with its real timings and the default preset. One pass is measured over this
// machine's processes, and again with a crowd of idle ones added, as the daemon benchmark does.
//
//   notify_flood_bench [SECONDS] [PERIOD_MS]      (as root; defaults 10 and 10)
#include <ctype.h>
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "apply_notification.h"
#include "apply_pass.h"
#include "bench_tree.h"
#include "configuration.h"
#include "daemon.h"
#include "daemon_queues.h"
#include "default_config.h"
#include "log.h"
#include "notify.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCrowd = 950;

int processCount() {
  int count = 0;
  if (DIR *proc = opendir("/proc")) {
    while (const dirent *entry = readdir(proc)) count += isdigit(static_cast<unsigned char>(entry->d_name[0])) ? 1 : 0;
    closedir(proc);
  }
  return count;
}

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The mean CPU time of one apply pass with nothing to change, as the debounce queue runs it.
double onePassCpuSeconds() {
  constexpr int kPasses = 50;
  double total = 0;
  dispatch::sync(debounceQueue(), executeMemoryLimits);  // the first pass takes over what runs
  for (int i = 0; i < kPasses; ++i) {
    dispatch::sync(debounceQueue(), [&] {
      timespec before{}, after{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
      executeMemoryLimits();
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
      total += double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
    });
  }
  return total / kPasses;
}

// A child that posts the apply notification every `periodMs` for `seconds` as `uid`; its pid.
pid_t startPoster(uid_t uid, int seconds, int periodMs) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(2);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const int posts = seconds * 1000 / periodMs;
  for (int i = 0; i < posts; ++i) {
    if (notify_post(vantrell::kApplyNotification) != NOTIFY_STATUS_OK) _exit(1);
    next.tv_nsec += long(periodMs) * 1000000;
    next.tv_sec += next.tv_nsec / 1000000000;
    next.tv_nsec %= 1000000000;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  _exit(0);
}

struct Flood {
  double cpu;
  uint64_t passes;
};

Flood flood(const char *who, uid_t uid, int seconds, int periodMs) {
  dispatch::sync(debounceQueue(), [] {});
  const uint64_t passesBefore = applyPassCountForTesting();
  const double cpuBefore = processCpuSeconds();
  const pid_t poster = startPoster(uid, seconds, periodMs);
  int status = 0;
  waitpid(poster, &status, 0);
  // The last posts' pass, if they ask for one, is due within the debounce.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  dispatch::sync(debounceQueue(), [] {});
  const double cpu = processCpuSeconds() - cpuBefore;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "the poster (%s) failed\n", who);
    exit(1);
  }
  return {cpu, applyPassCountForTesting() - passesBefore};
}

void report(const char *who, const Flood &result, double pass, double crowdedPass) {
  printf("%-9s daemon CPU %7.2f ms = %6.2f passes (%5.2f with the crowd); passes caused: %llu\n", who,
         result.cpu * 1e3, result.cpu / pass, result.cpu / crowdedPass, static_cast<unsigned long long>(result.passes));
}

}  // namespace

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 10;
  const int periodMs = argc > 2 ? atoi(argv[2]) : 10;
  if (seconds <= 0 || periodMs <= 0 || getuid() != 0) {
    fputs("usage (as root): notify_flood_bench [SECONDS] [PERIOD_MS]\n", stderr);
    return 1;
  }
  const std::string root = makeBenchTree();
  chmod(root.c_str(), 0755);  // nobody must reach the notification folder to post
  static FILE *const discarded = fopen("/dev/null", "w");
  setLogStreamForTesting(discarded);
  Daemon daemon;
  checkAndGenerateDefaultConfig();

  const int processes = processCount();
  const double pass = onePassCpuSeconds();

  // The daemon's own registration, made as at its start-up and served on the main queue.
  holdApplyNotification();
  std::thread([] { dispatch::RunLoop::run(); }).detach();
  const Flood untrusted = flood("untrusted", kNobody, seconds, periodMs);
  const Flood trusted = flood("trusted", 0, seconds, periodMs);

  IdleProcesses crowd;
  crowd.startAnonymous(kCrowd);
  const double crowdedPass = onePassCpuSeconds();

  printf("one apply pass: %.3f ms CPU with %d processes, %.3f ms with %d more\n", pass * 1e3, processes,
         crowdedPass * 1e3, kCrowd);
  printf("%d posts in %d s, one every %d ms:\n", seconds * 1000 / periodMs, seconds, periodMs);
  report("untrusted", untrusted, pass, crowdedPass);
  report("trusted", trusted, pass, crowdedPass);
  return 0;
}
