// Root list for 500 targets, each with a status entry: a full rebuild (rows, cells, decoration)
// against one 1.5-second status refresh in which one entry changed. The refresh reads the status
// file again (the configuration only when it changed) and touches one row; the reads are
// measured alone too, since they set its floor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "VantrellPrefsListController.h"
#include "libroot_loader.h"
#include "plist_file.h"

namespace fs = std::filesystem;

namespace {

// Each benchmark gets its list from makeList(), which writes a fresh configuration and status file
// under the temporary tree that jbroot() sets up on first use, then loads a list controller on
// them. The timed loops then drive that controller and its table, or read the files directly. As
// all of them share the one tree, each makeList() call puts the files back to the same starting
// state. main() runs them through a GoalReporter, which keeps the times so that the
// refresh-to-rebuild ratio can be printed once the run is over.
constexpr int kTargets = 500;

// Built once, by the initializer of a function-local static; later calls return the same path. Any
// step that fails ends the program, by abort() or by an exception from the filesystem calls.
const std::string &jbroot() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "prefs-bench-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so from here on pattern holds the real directory name.
    if (!mkdtemp(pattern.data())) std::abort();
    fs::create_directories(pattern + "/usr/lib");
    fs::create_directories(pattern + "/var/mobile/Library/Preferences");
    fs::copy_file(LIBROOT_LIBRARY, pattern + "/usr/lib/libroot.so");
    if (!libroot::useLibraryForTesting((pattern + "/usr/lib/libroot.so").c_str())) std::abort();
    const std::string bundle = pattern + "/Library/PreferenceBundles/VantrellPrefs.bundle";
    fs::create_directories(bundle);
    for (const char *file : {"Root.plist", "Info.plist", "icon.png"})
      fs::copy_file(std::string(VANTRELL_SOURCE_DIR "/prefs/resources/") + file, bundle + "/" + file);
    // The atexit handler can't capture, so the path needs static storage. Constructed before the
    // handler is registered, the string is destroyed only after the handler has run.
    static const std::string removeAtExit = pattern;
    std::atexit([] { fs::remove_all(removeAtExit); });
    return pattern;
  }();
  return root;
}

std::string prefs(const char *file) { return jbroot() + "/var/mobile/Library/Preferences/" + file; }

// Only proc0's pid depends on the argument, so two calls with different values differ in exactly
// one entry. For i = 499 the entry is pid 1499, n = 19 - 20 = -1, p = 77.
plist::Dictionary statusEntries(int changedPid) {
  plist::Dictionary status;
  for (int i = 0; i < kTargets; ++i)
    status["proc" + std::to_string(i)] = plist::Dictionary{{"pid", i == 0 ? changedPid : 1000 + i}, {"n", i % 40 - 20}, {"p", i % 211}};
  return status;
}

// The empty override keeps the controller from posting the apply notification during a run.
class Quiet : public VantrellPrefsListController {
 public:
  void postApplyNotification() override {}
};

std::shared_ptr<Quiet> makeList() {
  plist::Dictionary targets;
  for (int i = 0; i < kTargets; ++i)
    targets["proc" + std::to_string(i)] = plist::Dictionary{{"JetsamPriority", i % 211}, {"NiceValue", i % 40 - 20},
                                                            {"MemLimitActive", 0}, {"CheckInterval", 0},
                                                            {"Remark", "备注" + std::to_string(i)}};
  // Both files must be in place before loadViewIfNeeded() below.
  plist::writeFileAtomically(prefs("com.qel.vantrell.plist"), plist::Value(plist::Dictionary{{"Enabled", true}, {"AppConfigs", targets}}), 0644);
  plist::writeFileAtomically(prefs("com.qel.vantrell.status.plist"), plist::Value(statusEntries(1)), 0644);
  auto list = std::make_shared<Quiet>();
  list->setBundle(ui::Bundle::bundleWithPath(jbroot() + "/Library/PreferenceBundles/VantrellPrefs.bundle"));
  list->loadViewIfNeeded();
  return list;
}

void BM_RootListRebuild(benchmark::State &state) {
  auto list = makeList();
  auto table = list->tableView();
  for (auto _ : state) {
    list->reloadSpecifiers();
    benchmark::DoNotOptimize(table->layoutIfNeeded().size());
  }
  state.counters["rows"] = static_cast<double>(list->specifiers()->size());
}
BENCHMARK(BM_RootListRebuild)->Unit(benchmark::kMillisecond);

void BM_StatusRefreshOneChanged(benchmark::State &state) {
  auto list = makeList();
  auto table = list->tableView();
  // The first layout is done outside the loop, so the first refresh isn't charged for it.
  table->layoutIfNeeded();
  // Matches the pid makeList() wrote; the first pass writes 2, so every refresh finds a changed
  // entry.
  int pid = 1;
  for (auto _ : state) {
    // Writing all 500 entries is left out of the time; only the refresh and the layout after it
    // count.
    state.PauseTiming();
    plist::writeFileAtomically(prefs("com.qel.vantrell.status.plist"), plist::Value(statusEntries(++pid)), 0644);
    state.ResumeTiming();
    list->refreshStatus();
    benchmark::DoNotOptimize(table->layoutIfNeeded().size());
  }
}
BENCHMARK(BM_StatusRefreshOneChanged)->Unit(benchmark::kMillisecond);

// What every refresh must pay whatever changed: reading the status file (0) and the configuration
// (1) with the shared property-list reader.
void BM_ReadSharedFile(benchmark::State &state) {
  // Called for the files it writes; the list itself is dropped.
  makeList();
  const std::string path = prefs(state.range(0) ? "com.qel.vantrell.plist" : "com.qel.vantrell.status.plist");
  for (auto _ : state) benchmark::DoNotOptimize(plist::readDictionaryFile(path).size());
}
BENCHMARK(BM_ReadSharedFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Laying out the table again when no row changed (what the host does for every frame).
void BM_LayoutUnchanged(benchmark::State &state) {
  auto list = makeList();
  auto table = list->tableView();
  table->layoutIfNeeded();
  for (auto _ : state) benchmark::DoNotOptimize(table->layoutIfNeeded().size());
}
BENCHMARK(BM_LayoutUnchanged)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time for the goal's figure.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    // The key leaves out arguments, so both runs of BM_ReadSharedFile share one entry. The two
    // benchmarks printGoal() looks up take none.
    for (const Run &run : runs) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void printGoal() const {
    const auto rebuild = times_.find("BM_RootListRebuild"), refresh = times_.find("BM_StatusRefreshOneChanged");
    // A filter on the command line can leave either benchmark out; then no ratio is printed.
    if (rebuild == times_.end() || refresh == times_.end() || rebuild->second <= 0) return;
    // Both times are in milliseconds, so the unit cancels: 2 ms against 40 ms prints 0.050.
    printf("\nstatus refresh / rebuild, %d targets = %.3f   (goal <= 0.1)\n", kTargets, refresh->second / rebuild->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize() has removed the flags it knows from argv; whatever is left ends the run with
  // status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printGoal();
  benchmark::Shutdown();
  return 0;
}
