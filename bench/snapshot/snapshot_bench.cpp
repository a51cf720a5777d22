// buildProcessSnapshot on a busy machine, side by side with
//  - the floor: readdir of /proc, one read of comm and one readlink of exe per process, which any
//    scan that reports names and executables has to do, and
//  - `pgrep -x`, the tool a shell script would use (run as a child process, exec included).
// About 1000 sleeping children are started first and killed at the end. Times are wall-clock
// medians over repetitions run in random interleaving, so load from other users hits all three
// alike; the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "process_snapshot.h"

extern char **environ;

namespace {

constexpr int kExtraProcesses = 1000;
const char *const kPgrepTarget = "snapshot_bench";

std::vector<pid_t> startSleepers(int count) {
  std::vector<pid_t> pids;
  char sleep[] = "sleep", seconds[] = "3600";
  char *argv[] = {sleep, seconds, nullptr};
  for (int i = 0; i < count; ++i) {
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) break;
    pids.push_back(pid);
  }
  return pids;
}

void stopSleepers(const std::vector<pid_t> &pids) {
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

void BM_BuildProcessSnapshot(benchmark::State &state) {
  size_t entries = 0;
  for (auto _ : state) {
    ProcessSnapshot snapshot = buildProcessSnapshot();
    entries = snapshot.size();
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["entries"] = double(entries);
}

void BM_FloorLoop(benchmark::State &state) {
  size_t processes = 0;
  for (auto _ : state) {
    processes = 0;
    DIR *dir = opendir("/proc");
    while (const dirent *entry = readdir(dir)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      // Paths built with memcpy alone, so that the floor is as cheap as it can be.
      char path[300], comm[64], exe[4096];
      const size_t nameLength = strlen(entry->d_name);
      memcpy(path, "/proc/", 6);
      memcpy(path + 6, entry->d_name, nameLength);
      memcpy(path + 6 + nameLength, "/comm", 6);
      const int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        benchmark::DoNotOptimize(read(fd, comm, sizeof comm));
        close(fd);
      }
      memcpy(path + 6 + nameLength, "/exe", 5);
      benchmark::DoNotOptimize(readlink(path, exe, sizeof exe));
      ++processes;
    }
    closedir(dir);
  }
  state.counters["processes"] = double(processes);
}

void BM_Pgrep(benchmark::State &state) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char pgrep[] = "pgrep", exact[] = "-x";
  std::string target = kPgrepTarget;
  char *argv[] = {pgrep, exact, target.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pgrep", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("pgrep cannot be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(BM_BuildProcessSnapshot)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pgrep)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the median wall time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    const double snapshot = median("BM_BuildProcessSnapshot"), floor = median("BM_FloorLoop"), pgrep = median("BM_Pgrep");
    if (snapshot <= 0 || floor <= 0 || pgrep <= 0) return;
    printf("\nsnapshot / floor = %.3f   (goal <= 1.2)\n", snapshot / floor);
    printf("floor / pgrep    = %.3f\n", floor / pgrep);
    printf("snapshot / pgrep = %.3f\n", snapshot / pgrep);
  }

 private:
  double median(const std::string &name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0 : it->second;
  }
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char **argv) {
  // Defaults that make the three comparable; flags on the command line come later and win.
  std::vector<char *> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=9";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions, interleaving, aggregatesOnly});
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  const std::vector<pid_t> sleepers = startSleepers(kExtraProcesses);
  printf("extra sleeping processes: %zu\n", sleepers.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  stopSleepers(sleepers);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
