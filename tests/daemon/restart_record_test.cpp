// The restart record: what the daemon applied and has not handed back, kept in a private file, so
// that a daemon started after a kill hands back what the earlier run left behind.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "daemon_fixture.h"
#include "memorystatus.h"
#include "plist_file.h"
#include "restart_recovery.h"

using namespace daemontest;
using plist::Dictionary;

namespace {

class RestartRecord : public DaemonFixture {
 protected:
  static std::string recordPath() { return restartRecordPath(); }

  static Dictionary entry(int32_t pid, uint64_t startTime, const std::string &target, const std::string &home = "",
                          const std::string &cpuHome = "") {
    Dictionary process{{"pid", pid}, {"start", static_cast<int64_t>(startTime)}, {"target", target}};
    if (!home.empty()) process.emplace("home", home);
    if (!cpuHome.empty()) process.emplace("cpuhome", cpuHome);
    return process;
  }
  static void writeRecord(const plist::Array &entries, const std::string &path = recordPath()) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(plist::writeFileAtomically(path, Dictionary{{"Applied", entries}}, 0600));
  }
  static plist::Array recordOnDisk() {
    const Dictionary file = plist::readDictionaryFile(recordPath());
    const plist::Value *applied = plist::find(file, "Applied");
    return applied != nullptr && applied->asArray() != nullptr ? *applied->asArray() : plist::Array{};
  }
  static uint64_t startTimeOf(pid_t pid) { return simkernel::process(pid)->startTime; }

  // A daemon killed and started again: the tables in memory are gone, the files stay.
  Lines restart() {
    freshDaemon();
    recoverFromEarlierRun();
    return log.takeLines();
  }
};

TEST_F(RestartRecord, KeepsEachAppliedProcessInAPrivateFileUntilItIsHandedBackOrGone) {
  auto first = start(a);
  auto second = start(b);
  writeConfiguration(enabledWith({{a, Dictionary{}}, {b, Dictionary{}}}));
  pass();
  // In the order of their pids.
  plist::Array both = {entry(first->pid(), startTimeOf(first->pid()), a),
                       entry(second->pid(), startTimeOf(second->pid()), b)};
  if (first->pid() > second->pid()) std::swap(both[0], both[1]);
  EXPECT_EQ(recordOnDisk(), both);
  struct stat info {};
  ASSERT_EQ(stat(recordPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  const pid_t secondPid = second->pid();
  simkernel::removeProcess(secondPid);
  second->kill();
  pass();
  EXPECT_EQ(recordOnDisk(), (plist::Array{entry(first->pid(), startTimeOf(first->pid()), a)}));

  writeConfiguration(enabledWith({}));
  pass();
  EXPECT_TRUE(recordOnDisk().empty());
}

TEST_F(RestartRecord, ATargetRemovedWhileTheDaemonWasDownIsHandedBackAtStart) {
  auto first = start(a);
  auto second = start(b);
  writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", 5}}}, {b, Dictionary{{"NiceValue", 6}}}}));
  pass();

  writeConfiguration(enabledWith({{b, Dictionary{{"NiceValue", 6}}}}));
  const pid_t pid = first->pid();
  EXPECT_EQ(restart(), (Lines{kDash, restored(a, pid), "[守护] " + a + " PID:" + std::to_string(pid)}));
  EXPECT_EQ(simkernel::process(pid)->nice, 0);
  EXPECT_EQ(simkernel::process(second->pid())->nice, 6);
  EXPECT_EQ(recordOnDisk(), (plist::Array{entry(second->pid(), startTimeOf(second->pid()), b, "", "/")}));

  // The target still named is taken over by the first pass as ever, and handed back when it goes.
  EXPECT_TRUE(has(pass(), started(b, second->pid())));
  writeConfiguration({{"Enabled", false}});
  EXPECT_TRUE(has(pass(), restored(b, second->pid())));
}

TEST_F(RestartRecord, AtStartOnlyLiveProcessesThatAreNoLongerTargetsAreRestored) {
  simkernel::addProcess(700, {.nice = -5, .startTime = 5000});
  simkernel::addProcess(701, {.nice = -5, .startTime = 5001});
  simkernel::addProcess(703, {.nice = -5, .startTime = 9999});  // the record knows an earlier 703
  writeRecord({entry(700, 5000, "dropped"), entry(701, 5001, "kept"), entry(702, 5002, "gone"),
               entry(703, 5003, "reused")});
  writeConfiguration(enabledWith({{"kept", Dictionary{}}, {"reused", Dictionary{}}}));

  EXPECT_EQ(restart(), (Lines{kDash, restored("dropped", 700), "[守护] dropped PID:700"}));
  EXPECT_EQ(simkernel::process(700)->nice, 0);
  EXPECT_EQ(simkernel::process(701)->nice, -5);
  EXPECT_EQ(simkernel::process(703)->nice, -5);
  EXPECT_EQ(recordOnDisk(), (plist::Array{entry(701, 5001, "kept")}));

  // Switched off, nothing is a target any more.
  writeConfiguration({{"Enabled", false}, {"AppConfigs", Dictionary{{"kept", Dictionary{}}}}});
  EXPECT_EQ(restart(), (Lines{kDash, restored("kept", 701), "[守护] kept PID:701"}));
  EXPECT_TRUE(recordOnDisk().empty());
}

// A limited target is sent back to the cgroup it came from even by a daemon that was restarted
// in between, whose memory layer no longer knows that home.
TEST_F(RestartRecord, ALimitedProcessGoesHomeAfterARestart) {
  auto process = std::make_unique<TargetProcess>(a);
  const pid_t pid = process->pid();
  simkernel::addProcess(pid, {.memoryCgroup = "/app.slice/a.scope"});
  writeConfiguration(enabledWith({{a, Dictionary{{"MemLimitActive", 300}}}}));
  pass();
  ASSERT_EQ(simkernel::process(pid)->memoryCgroup, simkernel::ourMemoryCgroupFor(pid));
  EXPECT_EQ(recordOnDisk(), (plist::Array{entry(pid, startTimeOf(pid), a, "/app.slice/a.scope")}));

  simkernel::forgetCgroups();
  writeConfiguration(enabledWith({}));
  restart();
  EXPECT_EQ(simkernel::process(pid)->memoryCgroup, "/app.slice/a.scope");
  EXPECT_TRUE(recordOnDisk().empty());
}

// Children a limited target started stay in its cgroup when it exits: they are sent home then.
TEST_F(RestartRecord, WhatAGoneTargetLeftInItsCgroupGoesHome) {
  auto process = std::make_unique<TargetProcess>(a);
  const pid_t pid = process->pid();
  simkernel::addProcess(pid, {.memoryCgroup = "/app.slice/a.scope"});
  writeConfiguration(enabledWith({{a, Dictionary{{"MemLimitActive", 300}}}}));
  pass();
  constexpr pid_t kChild = 900;
  simkernel::addProcess(kChild, {.memoryCgroup = simkernel::ourMemoryCgroupFor(pid)});

  simkernel::removeProcess(pid);
  process->kill();
  EXPECT_TRUE(has(pass(), "[进程] 目标: " + a + " 已退出"));
  EXPECT_EQ(simkernel::process(kChild)->memoryCgroup, "/app.slice/a.scope");
  EXPECT_TRUE(recordOnDisk().empty());
}

TEST_F(RestartRecord, ReadsOnlyWhatItCanUseAndKeepsTheHomes) {
  simkernel::addProcess(700, {.startTime = 5000});
  rememberApplied("T", 700, "/user.slice/session-2.scope", "/");
  freshDaemon();
  loadRestartRecord();
  EXPECT_EQ(appliedProcessesOf("T"),
            (std::vector<AppliedProcess>{{700, 5000, "T", "/user.slice/session-2.scope", "/"}}));

  writeRecord({entry(700, 5000, "T"), Dictionary{{"pid", "700"}, {"start", 1}, {"target", "U"}},
               Dictionary{{"pid", -4}, {"start", 1}, {"target", "U"}}, Dictionary{{"pid", 704}, {"target", "U"}},
               entry(705, 1, "two\nlines"), Dictionary{{"pid", 706}, {"start", 1}, {"target", "U"}, {"home", 3}},
               Dictionary{{"pid", 707}, {"start", 1}, {"target", "U"}, {"cpuhome", 3}},
               plist::Value("not an entry")});
  loadRestartRecord();
  EXPECT_EQ(targetsWithAppliedProcesses(), (std::set<std::string>{"T"}));

  std::ofstream(recordPath()) << "<plist><dict><key>Applied";
  loadRestartRecord();
  EXPECT_TRUE(targetsWithAppliedProcesses().empty());
}

// Under systemd a process's unit and what handing it back restores are kept too, beside the keys
// earlier versions wrote: "infinity" (the largest value) survives the round trip, and a unit entry
// that cannot be used drops its process, as any other unusable field does.
TEST_F(RestartRecord, KeepsTheUnitThatCarriesTheSettingsUnderSystemd) {
  simkernel::addProcess(700, {.startTime = 5000});
  simkernel::addProcess(701, {.startTime = 6000});
  const SystemdUnitRecord ownUnit{"web.service", "", false, UINT64_MAX, 512ull << 20, 250, "avoid"};
  const SystemdUnitRecord scope{"vantrell-701-6000.scope", "session-2.scope", true, UINT64_MAX, UINT64_MAX, UINT64_MAX,
                                "none"};
  rememberApplied("T", 700, "", "", ownUnit);
  rememberApplied("U", 701, "", "", scope);
  freshDaemon();
  loadRestartRecord();
  EXPECT_EQ(appliedProcessesOf("T"), (std::vector<AppliedProcess>{{700, 5000, "T", "", "", ownUnit}}));
  EXPECT_EQ(appliedProcessesOf("U"), (std::vector<AppliedProcess>{{701, 6000, "U", "", "", scope}}));

  Dictionary noName = entry(702, 1, "V");
  noName.emplace("unit", Dictionary{{"home", ""}, {"scope", false}});
  Dictionary notADictionary = entry(703, 1, "V");
  notADictionary.emplace("unit", "web.service");
  writeRecord({entry(700, 5000, "T"), noName, notADictionary});
  loadRestartRecord();
  EXPECT_EQ(targetsWithAppliedProcesses(), (std::set<std::string>{"T"}));
}

// The Preferences folder's owner may write there, and a record is what steers the root daemon at
// its start: one found there names processes the daemon never changed.
TEST_F(RestartRecord, ARecordInThePreferencesFolderIsNeverActedOnAndGoes) {
  simkernel::addProcess(700, {.nice = -5, .memoryCgroup = "/system.slice/x.service", .startTime = 5000});
  writeRecord({entry(700, 5000, "ghost", "/user.slice/elsewhere")}, prefPath(kRestartRecordFileName));
  writeConfiguration(enabledWith({}));

  EXPECT_EQ(restart(), Lines{});
  EXPECT_EQ(simkernel::process(700)->nice, -5);
  EXPECT_EQ(simkernel::process(700)->memoryCgroup, "/system.slice/x.service");
  EXPECT_TRUE(targetsWithAppliedProcesses().empty());
  EXPECT_NE(access(prefPath(kRestartRecordFileName).c_str(), F_OK), 0);
  struct stat info {};
  ASSERT_EQ(stat(std::filesystem::path(recordPath()).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 022, 0u);
}

// A daemon killed after its first change to a process still finds that process at its next start:
// the record names it, with its home, before anything changes.
TEST_F(RestartRecord, WhatIsAboutToChangeIsRecordedBeforeTheFirstChange) {
  auto first = start(a);
  auto second = start(b);
  simkernel::addProcess(first->pid(), {.memoryCgroup = "/app.slice/a.scope", .cpuCgroup = "/app.slice/a-cpu.scope"});
  writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", 7}, {"MemLimitActive", 300}}},
                                  {b, Dictionary{{"NiceValue", 7}}}}));
  std::optional<plist::Array> atFirstChange;
  simkernel::setBeforeCallHook([&](const simkernel::Call &call) {
    const bool changes = call.call == "setpriority" ||
                         (call.call == "memorystatus_control" && call.command != MEMORYSTATUS_CMD_GET_PRIORITY_LIST &&
                          call.command != MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES);
    if (changes && !atFirstChange) atFirstChange = recordOnDisk();
  });
  pass();
  simkernel::setBeforeCallHook(nullptr);
  plist::Array both = {
      entry(first->pid(), startTimeOf(first->pid()), a, "/app.slice/a.scope", "/app.slice/a-cpu.scope"),
      entry(second->pid(), startTimeOf(second->pid()), b, "", "/")};
  if (first->pid() > second->pid()) std::swap(both[0], both[1]);
  ASSERT_TRUE(atFirstChange.has_value());
  EXPECT_EQ(*atFirstChange, both);

  // Killed right there: the record is what it was then, the changes stay made.
  writeRecord(*atFirstChange);
  simkernel::forgetCgroups();
  writeConfiguration(enabledWith({}));
  restart();
  for (const pid_t pid : {first->pid(), second->pid()}) EXPECT_EQ(simkernel::process(pid)->nice, 0) << pid;
  EXPECT_EQ(simkernel::process(first->pid())->memoryCgroup, "/app.slice/a.scope");
  EXPECT_EQ(simkernel::process(first->pid())->cpuCgroup, "/app.slice/a-cpu.scope");
  EXPECT_EQ(simkernel::process(second->pid())->cpuCgroup, "/");
  EXPECT_TRUE(recordOnDisk().empty());
}

// A limited and weighted target that exited while the daemon was down left a child in its
// cgroups: the record still knows where each of them came from.
TEST_F(RestartRecord, WhatATargetThatExitedWhileTheDaemonWasDownLeftGoesHome) {
  auto process = std::make_unique<TargetProcess>(a);
  const pid_t pid = process->pid();
  simkernel::addProcess(pid, {.memoryCgroup = "/app.slice/a.scope", .cpuCgroup = "/app.slice/a-cpu.scope"});
  writeConfiguration(enabledWith({{a, Dictionary{{"MemLimitActive", 300}, {"NiceValue", -19}}}}));
  pass();
  constexpr pid_t kChild = 900;
  simkernel::addProcess(kChild, {.memoryCgroup = simkernel::ourMemoryCgroupFor(pid),
                                 .cpuCgroup = simkernel::ourMemoryCgroupFor(pid)});

  simkernel::forgetCgroups();
  simkernel::removeProcess(pid);
  process->kill();
  restart();
  EXPECT_EQ(simkernel::process(kChild)->memoryCgroup, "/app.slice/a.scope");
  EXPECT_EQ(simkernel::process(kChild)->cpuCgroup, "/app.slice/a-cpu.scope");
  EXPECT_TRUE(recordOnDisk().empty());
}

TEST_F(RestartRecord, StaleTemporariesOfTheDaemonsOwnFilesGoAtStart) {
  const std::string folder = prefPath("");
  const std::string privateFolder = std::filesystem::path(recordPath()).parent_path().string() + "/";
  std::filesystem::create_directories(privateFolder);
  const std::vector<std::string> ours = {privateFolder + "." + kRestartRecordFileName + ".Ab12Cd",
                                         folder + ".com.qel.vantrell.status.plist.x0Y9z8"};
  const std::string panes = folder + ".com.qel.vantrell.plist.Ab12Cd";
  for (const std::string &path : ours) std::ofstream(path) << "partial";
  std::ofstream(panes) << "being written";
  restart();
  for (const std::string &path : ours) EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
  EXPECT_EQ(access(panes.c_str(), F_OK), 0);
  unlink(panes.c_str());
}

}  // namespace
