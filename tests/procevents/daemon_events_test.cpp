// The daemon's handling of process events, with the events simulated and the kernel simulated,
// on real processes named as each case needs: what is taken over, cleared or left alone, through
// the same tables an apply pass uses.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "../shared/temp_folder.h"
#include "apply_pass.h"
#include "bundle_identifiers.h"
#include "case_name.h"
#include "daemon.h"
#include "daemon_fixture.h"
#include "daemon_queues.h"
#include "process_events.h"
#include "scheduling_timings.h"
#include "sim_kernel.h"
#include "sim_procevents.h"
#include "manual_time.h"
#include "patrol.h"
#include "target_processes.h"
#include "target_tables.h"
#include "test_support.h"
#include "process_name.h"

using daemontest::done;
using daemontest::kDash;
using daemontest::LogCapture;
using daemontest::quietTimings;
using daemontest::started;
using plist::Dictionary;
using procevents::Event;
using procevents::Kind;
using daemontest::Lines;

namespace {

constexpr uid_t kRoot = 0, kNobody = 65534;

using test_support::commOf;

char stateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// A forked copy of this test that runs as `user` under the name it is given, renames itself on
// request, and is killed and reaped when it goes.
class NamedProcess {
 public:
  NamedProcess(const std::string &name, uid_t user) {
    int channel[2];
    if (pipe(channel) != 0) abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(channel[1]);
      if (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0) _exit(126);
      // Set after the change of user, which clears it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      prctl(PR_SET_NAME, name.c_str());
      char next[16];
      for (;;) {
        const ssize_t length = read(channel[0], next, sizeof next - 1);
        if (length <= 0) _exit(0);
        next[length] = '\0';
        prctl(PR_SET_NAME, next);
      }
    }
    close(channel[0]);
    channel_ = channel[1];
    EXPECT_TRUE(daemontest::waitFor([&] { return commOf(pid_) == name; }));
    simkernel::addProcess(pid_);
  }
  ~NamedProcess() {
    close(channel_);
    end();
  }
  NamedProcess(const NamedProcess &) = delete;
  NamedProcess &operator=(const NamedProcess &) = delete;

  pid_t pid() const { return pid_; }

  void rename(const std::string &name) {
    ASSERT_EQ(write(channel_, name.data(), name.size()), ssize_t(name.size()));
    ASSERT_TRUE(daemontest::waitFor([&] { return commOf(pid_) == name; }));
  }
  // Ends it and leaves it unreaped: a zombie under its name.
  void exitAsZombie() {
    kill(pid_, SIGKILL);
    ASSERT_TRUE(daemontest::waitFor([&] { return stateOf(pid_) == 'Z'; }));
  }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int channel_ = -1;
};

std::string exited(const std::string &name) { return "[进程] 目标: " + name + " 已退出"; }

class ProcessEvents : public testing::Test {
 protected:
  void SetUp() override {
    daemontest::removeSharedFiles();
    simkernel::reset();
    simprocevents::failCreation(0);
    startProcessEvents();
  }

  // Writes the configuration and runs one apply pass over it, as the daemon does at start.
  Lines configure(bool enabled, int32_t checkInterval) {
    Dictionary settings = {{"NiceValue", 5}, {"JetsamPriority", -1}};
    if (checkInterval > 0) settings["CheckInterval"] = checkInterval;
    daemontest::writeConfiguration({{"Enabled", enabled}, {"AppConfigs", Dictionary{{target, settings}}}});
    dispatch::sync(debounceQueue(), executeMemoryLimits);
    dispatch::sync(workerQueue(), [] {});
    return log.takeLines();
  }

  // Delivers one batch of events and waits until the daemon has handled it; `moreWaiting` as
  // in a storm that leaves events waiting behind it.
  Lines post(const std::vector<Event> &events, bool moreWaiting = false) {
    simprocevents::post(events, moreWaiting);
    dispatch::sync(debounceQueue(), [] {});
    return log.takeLines();
  }

  // The timer of the last pass asked for, once what has been handled so far had its say.
  dispatch::SourcePtr requestedPass() {
    dispatch::sync(debounceQueue(), [] {});
    dispatch::SourcePtr timer;
    dispatch::sync(debounceQueue(), [&] { timer = targetTables().debounceTimer; });
    return timer;
  }

  int32_t knownPid() {
    int32_t pid = 0;
    dispatch::sync(debounceQueue(), [&] { pid = lastKnownPid(targetTables(), target); });
    return pid;
  }
  dispatch::SourcePtr checkTimer() {
    dispatch::SourcePtr timer;
    dispatch::sync(debounceQueue(), [&] {
      const auto found = targetTables().checkTimers.find(target);
      if (found != targetTables().checkTimers.end()) timer = found->second;
    });
    return timer;
  }
  int32_t statusPid() {
    const auto entry = daemontest::statusEntry(target);
    if (!entry) return 0;
    const plist::Value *pid = plist::find(*entry, "pid");
    const int64_t *value = pid != nullptr ? pid->asInteger() : nullptr;
    return value != nullptr ? int32_t(*value) : 0;
  }

  // Taken over as a pass takes a started target: its lines, settings, status and table entry.
  void expectTakenOver(const Lines &lines, pid_t pid, const std::string &what) {
    ASSERT_GE(lines.size(), 3u) << what;
    EXPECT_EQ(lines[0], kDash) << what;
    EXPECT_EQ(lines[1], started(target, pid)) << what;
    EXPECT_EQ(lines.back(), done(target, pid)) << what;
    EXPECT_EQ(simkernel::process(pid)->nice, 5) << what;
    EXPECT_EQ(statusPid(), pid) << what;
    EXPECT_EQ(knownPid(), pid) << what;
  }

  LogCapture log;
  const std::string target = daemontest::uniqueName('e');
  const std::string other = daemontest::uniqueName('o');

  // The daemon started again with `timings`, listening to events again.
  void restartDaemon(const SchedulingTimings &timings) {
    daemon_.reset();
    daemon_ = std::make_unique<Daemon>(timings);
    startProcessEvents();
  }

 private:
  // Ends before the log capture: its last work may still write lines.
  std::unique_ptr<Daemon> daemon_ = std::make_unique<Daemon>(quietTimings());
};

enum class Known { no, itself };
struct StartOrRename {
  const char *title;
  Kind kind;
  bool namedAsTarget;
  bool enabled;
  Known known;
  int32_t checkInterval;
  uid_t user;
  bool takenOver;
};

const StartOrRename kStartsAndRenames[] = {
    {"a target starts", Kind::start, true, true, Known::no, 0, kRoot, true},
    {"a target with a check timer starts", Kind::start, true, true, Known::no, 30, kRoot, true},
    {"a process is renamed to a target", Kind::rename, true, true, Known::no, 0, kRoot, true},
    {"a process is renamed to a target with a check timer", Kind::rename, true, true, Known::no, 30, kRoot, true},
    {"another process starts", Kind::start, false, true, Known::no, 0, kRoot, false},
    {"another process is renamed", Kind::rename, false, true, Known::no, 30, kRoot, false},
    {"a target starts while switched off", Kind::start, true, false, Known::no, 0, kRoot, false},
    {"a target is renamed to while switched off", Kind::rename, true, false, Known::no, 30, kRoot, false},
    {"another user's process starts under a target's name", Kind::start, true, true, Known::no, 0, kNobody, false},
    {"another user's process is renamed to a target", Kind::rename, true, true, Known::no, 30, kNobody, false},
    {"the target's own process execs again", Kind::start, true, true, Known::itself, 0, kRoot, false},
    {"the target's own process with a check timer is renamed", Kind::rename, true, true, Known::itself, 30, kRoot, false},
};

class StartsAndRenames : public ProcessEvents, public testing::WithParamInterface<StartOrRename> {};

}  // namespace

TEST_P(StartsAndRenames, GoThroughTheTables) {
  const StartOrRename &c = GetParam();
  const std::string name = c.namedAsTarget ? target : other;
  std::unique_ptr<NamedProcess> process;
  if (c.known == Known::itself) process = std::make_unique<NamedProcess>(name, c.user);
  configure(c.enabled, c.checkInterval);
  if (!process) {
    process = std::make_unique<NamedProcess>(c.kind == Kind::rename ? other : name, c.user);
    if (c.kind == Kind::rename) process->rename(name);
  }
  const int32_t knownBefore = knownPid();
  const dispatch::SourcePtr timerBefore = checkTimer();

  const Lines lines = post({{c.kind, process->pid()}});
  if (c.takenOver) {
    expectTakenOver(lines, process->pid(), c.title);
    if (c.checkInterval > 0) {
      EXPECT_NE(checkTimer(), nullptr) << c.title;
      EXPECT_NE(checkTimer(), timerBefore) << c.title << ": re-armed as a pass re-arms it";
    }
  } else {
    EXPECT_EQ(lines, Lines{}) << c.title;
    EXPECT_EQ(knownPid(), knownBefore) << c.title;
    EXPECT_EQ(checkTimer(), timerBefore) << c.title;
    EXPECT_EQ(simkernel::process(process->pid())->nice == 5, c.known == Known::itself) << c.title;
  }
  if (c.checkInterval == 0) {
    EXPECT_EQ(checkTimer(), nullptr) << c.title;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartsAndRenames, testing::ValuesIn(kStartsAndRenames),
                         test_support::ByTitle());

// With and without a check timer of its own.
class ATargetsExit : public ProcessEvents, public testing::WithParamInterface<int32_t> {};

TEST_P(ATargetsExit, ClearsItsStatusAtOnce) {
  const int32_t checkInterval = GetParam();
  NamedProcess process(target, kRoot);
  configure(true, checkInterval);
  ASSERT_EQ(statusPid(), process.pid());
  const dispatch::SourcePtr timerBefore = checkTimer();
  const pid_t pid = process.pid();
  process.end();

  EXPECT_EQ(post({{Kind::exit, pid}}), (Lines{kDash, exited(target)}));
  EXPECT_EQ(statusPid(), 0);
  EXPECT_EQ(knownPid(), 0);
  if (checkInterval > 0) {
    EXPECT_NE(checkTimer(), timerBefore);
  }
  // Another process's exit, or the same one again, changes nothing.
  EXPECT_EQ(post({{Kind::exit, pid}, {Kind::exit, pid + 100000}}), Lines{});
}

INSTANTIATE_TEST_SUITE_P(CheckIntervals, ATargetsExit, testing::Values(0, 30));

TEST_F(ProcessEvents, ATargetFollowsItsNextCopyAsAPassWould) {
  NamedProcess first(target, kRoot);
  NamedProcess second(target, kRoot);
  ASSERT_TRUE(first.pid() < second.pid()) << "the pids wrapped round; run again";
  configure(true, 0);
  ASSERT_EQ(knownPid(), first.pid());

  // A second copy of a running target: the first listed keeps it, as in every pass.
  EXPECT_EQ(post({{Kind::start, second.pid()}}), Lines{});
  EXPECT_EQ(knownPid(), first.pid());

  // The first exits: the target moves to the copy still running.
  const pid_t gone = first.pid();
  first.end();
  expectTakenOver(post({{Kind::exit, gone}}), second.pid(), "the next copy");

  // Renamed away: looked up again, and nothing else runs as the target.
  second.rename(other);
  EXPECT_EQ(post({{Kind::rename, second.pid()}}), (Lines{kDash, exited(target)}));
  EXPECT_EQ(knownPid(), 0);
}

// A program started from a desktop is known by its app identifier (the desktop id) under another
// process name: its start takes it over, as a pass would.
TEST_F(ProcessEvents, ADesktopAppStartedLaterIsTakenOverByItsAppIdentifier) {
  configure(true, 0);
  const pid_t app = fork();
  if (app == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setenv("GIO_LAUNCHED_DESKTOP_FILE", ("/usr/share/applications/" + target + ".desktop").c_str(), 1);
    setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", std::to_string(getpid()).c_str(), 1);
    execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(daemontest::waitFor([&] { return commOf(app) == "sleep"; }));
  simkernel::addProcess(app);

  expectTakenOver(post({{Kind::start, app}}), app, "by its desktop id");
  kill(app, SIGKILL);
  waitpid(app, nullptr, 0);
}

// Only the known targets' exits are reported, from the moment they are watched: one that ended
// before is caught by the look that follows.
TEST_F(ProcessEvents, ATargetThatEndedBeforeItsExitWasWatchedIsTakenAsExited) {
  stopProcessEventsForTesting();
  NamedProcess process(target, kRoot);
  configure(true, 0);
  ASSERT_EQ(knownPid(), process.pid());
  process.end();
  startProcessEvents();

  dispatch::sync(debounceQueue(), watchExitsOfKnownTargets);
  EXPECT_EQ(log.takeLines(), (Lines{kDash, exited(target)}));
  EXPECT_EQ(knownPid(), 0);
  EXPECT_EQ(statusPid(), 0);
}

// More gone processes than one batch of events holds: each of them is taken as exited.
TEST_F(ProcessEvents, MoreTargetsEndedUnwatchedThanABatchHoldsAreAllTakenAsExited) {
  stopProcessEventsForTesting();
  const size_t count = procevents::kMaxBatch + 2;
  std::vector<std::unique_ptr<NamedProcess>> processes;
  Dictionary targets;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = target + "-" + std::to_string(i);
    processes.push_back(std::make_unique<NamedProcess>(name, kRoot));
    targets[name] = Dictionary{{"NiceValue", 5}};
  }
  daemontest::writeConfiguration({{"Enabled", true}, {"AppConfigs", targets}});
  dispatch::sync(debounceQueue(), executeMemoryLimits);
  dispatch::sync(workerQueue(), [] {});
  for (auto &process : processes) process->end();
  startProcessEvents();
  log.takeLines();

  dispatch::sync(debounceQueue(), watchExitsOfKnownTargets);
  const Lines lines = log.takeLines();
  for (const auto &[name, settings] : targets) EXPECT_TRUE(daemontest::has(lines, exited(name))) << name;
  dispatch::sync(debounceQueue(), [&] {
    for (const auto &[name, settings] : targets) EXPECT_EQ(lastKnownPid(targetTables(), name), 0) << name;
  });
}

TEST_F(ProcessEvents, AZombieIsNeverTakenOver) {
  configure(true, 0);
  NamedProcess process(target, kRoot);
  process.exitAsZombie();
  EXPECT_EQ(post({{Kind::start, process.pid()}}), Lines{});
  EXPECT_EQ(knownPid(), 0);
}

// Within one batch only a process's last event is looked at; a target that started and ended
// before the batch was read is not taken over.
TEST_F(ProcessEvents, EventsThatPiledUpAreCoalesced) {
  configure(true, 0);
  NamedProcess process(target, kRoot);
  const pid_t ended = process.pid();
  process.end();
  EXPECT_EQ(post({{Kind::start, ended}, {Kind::exit, ended}}), Lines{});
  EXPECT_EQ(knownPid(), 0);

  NamedProcess renamed(other, kRoot);
  renamed.rename(target);
  std::vector<Event> storm;
  for (int i = 0; i < 300; ++i) storm.push_back({i % 2 == 0 ? Kind::start : Kind::exit, 4000000 + i / 2});
  storm.push_back({Kind::rename, renamed.pid()});
  const Lines lines = post(storm);
  expectTakenOver(lines, renamed.pid(), "the target in a storm");
}

TEST_F(ProcessEvents, LostEventsBringOneOrdinaryPass) {
  configure(true, 0);
  NamedProcess process(target, kRoot);
  const uint64_t passes = applyPassCountForTesting();
  simprocevents::post({{Kind::lost, 0}});
  ASSERT_TRUE(daemontest::waitFor([&] { return applyPassCountForTesting() > passes; }));
  dispatch::sync(debounceQueue(), [] {});
  expectTakenOver(log.takeLines(), process.pid(), "after lost events");
}

// The system reports a loss once and then drops events unannounced until everything waiting has
// been read: the pass waits for that, so it finds a target whose start was dropped meanwhile,
// and every later loss asks for another.
TEST_F(ProcessEvents, LostEventsKeepAPassPendingUntilEverythingWaitingIsRead) {
  configure(true, 0);
  for (int storm = 1; storm <= 2; ++storm) {
    // Started in the storm: its start is among the events dropped.
    NamedProcess process(target, kRoot);
    const uint64_t passes = applyPassCountForTesting();
    const dispatch::SourcePtr noPass = requestedPass();
    EXPECT_EQ(post({{Kind::lost, 0}, {Kind::start, 4000000}}, true), Lines{}) << storm;
    EXPECT_EQ(post({{Kind::rename, 4000001}}, true), Lines{}) << storm;
    EXPECT_EQ(requestedPass(), noPass) << storm << ": no pass while events still wait";

    simprocevents::post({{Kind::start, 4000002}});
    ASSERT_TRUE(daemontest::waitFor([&] { return applyPassCountForTesting() > passes; })) << storm;
    dispatch::sync(debounceQueue(), [] {});
    expectTakenOver(log.takeLines(), process.pid(), "after the storm");
    EXPECT_EQ(applyPassCountForTesting(), passes + 1) << storm;
    const pid_t pid = process.pid();
    process.end();
    EXPECT_EQ(post({{Kind::exit, pid}}), (Lines{kDash, exited(target)})) << storm;
  }
}

// Another user's process costs no file read, however often it starts or renames itself from an
// app folder: here its Info.plist is a FIFO that no one writes.
TEST_F(ProcessEvents, AnotherUsersAppFolderIsNeverRead) {
  TempFolder folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  const std::string app = folder / "Flood.app";
  std::filesystem::create_directories(app);
  std::filesystem::copy_file("/bin/sleep", app + "/Flood");
  ASSERT_EQ(mkfifo((app + "/Info.plist").c_str(), 0666), 0);
  const pid_t flooder = fork();
  if (flooder == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(126);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execl((app + "/Flood").c_str(), "Flood", "600", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(daemontest::waitFor([&] { return commOf(flooder) == "Flood"; }));
  int reads = 0;
  // Other tests running beside this one may have root processes in app folders of their own.
  const std::string appFolder = std::filesystem::canonical(app).string();
  setInfoPlistReadObserverForTesting([&](const std::string &path) { reads += path.starts_with(appFolder) ? 1 : 0; });
  configure(true, 0);

  std::vector<Event> renames(procevents::kMaxBatch, Event{Kind::rename, flooder});
  for (int batch = 0; batch < 3; ++batch) EXPECT_EQ(post(renames), Lines{});
  EXPECT_EQ(post({{Kind::start, flooder}}), Lines{});
  setInfoPlistReadObserverForTesting(nullptr);
  EXPECT_EQ(reads, 0);
  kill(flooder, SIGKILL);
  waitpid(flooder, nullptr, 0);
}

TEST_F(ProcessEvents, WithoutProcessEventsTheDaemonSaysSoOnceAndPassesGoOn) {
  stopProcessEventsForTesting();
  simprocevents::failCreation(EPERM);
  startProcessEvents();
  EXPECT_EQ(log.takeLines(),
            Lines{"[守护] 进程事件不可用 (err:1)，新启动的目标只在应用配置、定时检测和 1800s 巡检时发现"});
  EXPECT_EQ(simprocevents::monitorCount(), 0u);

  NamedProcess process(target, kRoot);
  expectTakenOver(configure(true, 0), process.pid(), "by the pass");
}

// Starts in a quick run of others wait until they have run a moment; time is the test's to move.
class StartSettling : public ProcessEvents {
 protected:
  static constexpr std::chrono::milliseconds kSettle{50};
  static constexpr std::chrono::milliseconds kQuiet{80};

  void SetUp() override {
    ProcessEvents::SetUp();
    SchedulingTimings timings = quietTimings();
    timings.startBurst = std::chrono::hours(1);
    timings.startSettle = kSettle;
    timings.startQuiet = kQuiet;
    restartDaemon(timings);
  }

  // Starts of this test's own process, no target: the next start is the fourth in a quick run.
  void quickRun() {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(post({{Kind::start, getpid()}}), Lines{});
  }

  dispatch::ManualClock clock;
};

TEST_F(StartSettling, AStartInAQuickRunIsTakenOverOnceItHasRun) {
  configure(true, 0);
  quickRun();
  NamedProcess process(target, kRoot);
  EXPECT_EQ(post({{Kind::start, process.pid()}}), Lines{});
  EXPECT_EQ(knownPid(), 0);
  test_support::advance(clock, kQuiet, debounceQueue());
  expectTakenOver(log.takeLines(), process.pid(), "once settled");
}

TEST_F(StartSettling, AStartAmongAFewOthersIsReadAtOnce) {
  configure(true, 0);
  ASSERT_EQ(post({{Kind::start, getpid()}}), Lines{});
  ASSERT_EQ(post({{Kind::start, getpid()}}), Lines{});
  NamedProcess process(target, kRoot);
  expectTakenOver(post({{Kind::start, process.pid()}}), process.pid(), "the third start");
}

TEST_F(StartSettling, AProcessGoneBeforeItSettledIsLeftAlone) {
  configure(true, 0);
  quickRun();
  NamedProcess process(target, kRoot);
  EXPECT_EQ(post({{Kind::start, process.pid()}}), Lines{});
  process.end();
  test_support::advance(clock, kQuiet, debounceQueue());
  EXPECT_EQ(log.takeLines(), Lines{});
  EXPECT_EQ(knownPid(), 0);
}

TEST_F(StartSettling, PassesAndThePatrolFindWhatStillSettles) {
  configure(true, 0);
  quickRun();
  NamedProcess process(target, kRoot);
  EXPECT_EQ(post({{Kind::start, process.pid()}}), Lines{});

  dispatch::sync(debounceQueue(), executeMemoryLimits);
  dispatch::sync(workerQueue(), [] {});
  expectTakenOver(log.takeLines(), process.pid(), "by the pass");

  NamedProcess second(other, kRoot);
  EXPECT_EQ(post({{Kind::start, second.pid()}}), Lines{});
  daemontest::writeConfiguration(
      {{"Enabled", true}, {"AppConfigs", Dictionary{{target, Dictionary{{"NiceValue", 5}}}, {other, Dictionary{}}}}});
  dispatch::sync(debounceQueue(), runGlobalPatrol);
  dispatch::sync(workerQueue(), [] {});
  dispatch::sync(debounceQueue(), [] {});
  EXPECT_FALSE(log.contains("进程表与扫描不符"));
  EXPECT_EQ(processTableFaultsForTesting(), 0u);

  // Read when it settles, the process the pass took is not taken again.
  log.takeLines();
  test_support::advance(clock, kQuiet, debounceQueue());
  const Lines settled = log.takeLines();
  EXPECT_EQ(std::count(settled.begin(), settled.end(), started(target, process.pid())), 0);
}
