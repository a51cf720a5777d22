// Apply passes, check timers and the patrol on real idle processes, with the kernel simulated
// and the timings shortened.
#include <gtest/gtest.h>

#include "daemon_fixture.h"
#include "manual_clock.h"
#include "manual_time.h"

using namespace daemontest;
using namespace std::chrono_literals;
using plist::Dictionary;

namespace {

class Scheduling : public DaemonFixture {
 protected:
  dispatch::SourcePtr checkTimer(const std::string &name) {
    return tables([&](TargetTables &t) {
      const auto found = t.checkTimers.find(name);
      return found == t.checkTimers.end() ? dispatch::SourcePtr{} : found->second;
    });
  }
};

TEST_F(Scheduling, FollowsATargetThroughItsLife) {
  auto process = start(a);
  pid_t pid = process->pid();
  Dictionary settings = {{"NiceValue", 5}, {"JetsamPriority", 30}};
  writeConfiguration(enabledWith({{a, settings}}));

  // Running at the first pass: separator, started line, the whole application.
  Lines lines = pass();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], kDash);
  EXPECT_EQ(lines[1], started(a, pid));
  EXPECT_EQ(lines.back(), done(a, pid));
  EXPECT_EQ(simkernel::process(pid)->nice, 5);
  EXPECT_TRUE(statusEntry(a).has_value());

  // Nothing changed: no line, no kernel call.
  simkernel::clearCalls();
  EXPECT_TRUE(pass().empty());
  EXPECT_TRUE(simkernel::calls().empty());

  // Only the remark changed: the settings line and a full application.
  settings["Remark"] = "键盘";
  writeConfiguration(enabledWith({{a, settings}}));
  lines = pass();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], kDash);
  EXPECT_EQ(lines[1], "[配置] 目标: " + a + " PID: " + std::to_string(pid));
  EXPECT_EQ(lines.back(), done(a, pid));

  // Exited: the exited line and its status entry gone, nothing sent.
  process->kill();
  simkernel::clearCalls();
  EXPECT_EQ(pass(), (Lines{kDash, "[进程] 目标: " + a + " 已退出"}));
  EXPECT_FALSE(statusEntry(a).has_value());
  EXPECT_TRUE(simkernel::calls().empty());

  // Settings changed while it is not running: nothing written or sent.
  settings["NiceValue"] = 7;
  writeConfiguration(enabledWith({{a, settings}}));
  EXPECT_TRUE(pass().empty());
  EXPECT_TRUE(simkernel::calls().empty());

  // Back under a new pid: the started line with it, and the new settings applied.
  process = start(a);
  ASSERT_NE(process->pid(), pid);
  pid = process->pid();
  lines = pass();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], started(a, pid));
  EXPECT_EQ(simkernel::process(pid)->nice, 7);
}

TEST_F(Scheduling, RestoresRemovedTargetsRunningOrNot) {
  auto running = start(a);
  writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", 5}}}, {b, Dictionary{}}}));
  pass();
  updateStatusFile(b, 99, 0, 0);  // a leftover entry for the target that is not running

  simkernel::clearCalls();
  writeConfiguration(enabledWith({{"other", Dictionary{}}}));
  const Lines lines = pass();
  const std::string pid = std::to_string(running->pid());
  EXPECT_EQ(lines, (Lines{kDash, "[配置] 已有进程从列表移除，已恢复默认", kDash, "[恢复] 目标: " + a + " PID: " + pid,
                          "[守护] " + a + " PID:" + pid}));
  EXPECT_EQ(simkernel::process(running->pid())->nice, 0);
  for (const simkernel::Call &call : simkernel::calls()) EXPECT_EQ(call.pid, running->pid());
  EXPECT_FALSE(statusEntry(a).has_value());
  EXPECT_FALSE(statusEntry(b).has_value());
  EXPECT_EQ(tables([](TargetTables &t) { return t.activeTargets; }), (std::set<std::string>{"other"}));
}

TEST_F(Scheduling, EmptiedTargetsRestoreEveryActiveOne) {
  auto running = start(a);
  writeConfiguration(enabledWith({{a, Dictionary{}}}));
  pass();
  writeConfiguration(enabledWith({}));
  const Lines lines = pass();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "[配置] 已有进程从列表移除，已恢复默认");
  EXPECT_EQ(lines[3], "[恢复] 目标: " + a + " PID: " + std::to_string(running->pid()));
  EXPECT_TRUE(pass().empty());
}

TEST_F(Scheduling, MasterSwitchOffRestoresOnceAndOnAgainStartsOver) {
  auto running = start(a);
  const Dictionary targets = {{a, Dictionary{{"NiceValue", 5}, {"CheckInterval", 30}}}, {b, Dictionary{}}};
  writeConfiguration(enabledWith(targets));
  pass();
  ASSERT_TRUE(checkTimer(a));

  Dictionary off = enabledWith(targets);
  off["Enabled"] = false;
  writeConfiguration(off);
  const Lines lines = pass();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], kDash);
  EXPECT_EQ(lines[1], "[配置] 生效开关已关闭，已挂起守护进程并还原默认状态");
  EXPECT_TRUE(has(lines, "[恢复] 目标: " + a + " PID: " + std::to_string(running->pid())));
  EXPECT_EQ(simkernel::process(running->pid())->nice, 0);
  EXPECT_FALSE(checkTimer(a));

  // Off again, and an unreadable file, which reads as off: nothing more to say.
  EXPECT_TRUE(pass().empty());
  FILE *broken = fopen(prefPath("com.qel.vantrell.plist").c_str(), "w");
  fputs("<plist><dict><key>Enabled", broken);
  fclose(broken);
  EXPECT_TRUE(pass().empty());

  writeConfiguration(enabledWith(targets));
  EXPECT_TRUE(has(pass(), started(a, running->pid())));
  EXPECT_TRUE(checkTimer(a));
}

TEST_F(Scheduling, RearmsACheckTimerOnlyWhenSettingsOrPidChanged) {
  auto running = start(a);
  Dictionary settings = {{"CheckInterval", 30}};
  writeConfiguration(enabledWith({{a, settings}, {b, Dictionary{{"CheckInterval", "5"}}}}));
  pass();
  const dispatch::SourcePtr first = checkTimer(a);
  ASSERT_TRUE(first);
  EXPECT_TRUE(checkTimer(b)) << "a target not running still gets its timer";

  pass();
  EXPECT_EQ(checkTimer(a), first);

  settings["Remark"] = "x";
  writeConfiguration(enabledWith({{a, settings}}));
  pass();
  const dispatch::SourcePtr second = checkTimer(a);
  EXPECT_TRUE(second && second != first);

  settings["CheckInterval"] = 0;
  writeConfiguration(enabledWith({{a, settings}}));
  pass();
  EXPECT_FALSE(checkTimer(a));
  EXPECT_FALSE(checkTimer(b));
}

TEST_F(Scheduling, CheckTimerTicksApplyStartAndExit) {
  SchedulingTimings timings = quietTimings();
  timings.checkIntervalUnit = 5ms;
  freshDaemon(timings);
  writeConfiguration(enabledWith({{a, Dictionary{{"CheckInterval", 2}, {"NiceValue", 3}}}}));

  // Not running at its pass: no line, but the timer is armed and its tick finds the start.
  EXPECT_TRUE(pass().empty());
  auto running = start(a);
  const pid_t pid = running->pid();
  ASSERT_TRUE(waitFor([&] { return log.contains(started(a, pid)); }));
  const std::string check = "[守护] 目标: " + a + " | 检测: 2s | PID: " + std::to_string(pid);
  ASSERT_TRUE(waitFor([&] { return log.contains(check); }));
  // A tick logs its line before it applies, and a start seen before the simulated kernel knew the
  // pid applied nothing: a later tick puts the value in place.
  EXPECT_TRUE(waitFor([&] { return simkernel::process(pid)->nice == 3; }));

  running->kill();
  ASSERT_TRUE(waitFor([&] { return log.contains("[进程] 目标: " + a + " 已退出"); }));
  EXPECT_TRUE(waitFor([&] { return !statusEntry(a).has_value(); }));
  EXPECT_EQ(tables([&](TargetTables &t) { return lastKnownPid(t, a); }), 0);
}

TEST_F(Scheduling, PatrolAppliesOnlyTargetsWithoutTimers) {
  auto withoutTimer = start(a);
  auto withTimer = start(b);
  const std::string c = uniqueName('c');
  updateStatusFile(c, 77, 0, 0);
  writeConfiguration(
      enabledWith({{a, Dictionary{{"NiceValue", 4}}}, {b, Dictionary{{"CheckInterval", 60}}}, {c, Dictionary{}}}));

  const Lines lines = patrol();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], kEquals);
  EXPECT_EQ(lines[1], "[守护] 开始执行 1800s ");
  EXPECT_EQ(lines[lines.size() - 2], "[全局守护] 1800s 周期巡检完成。");
  EXPECT_EQ(lines.back(), kEquals);
  EXPECT_TRUE(has(lines, done(a, withoutTimer->pid())));
  EXPECT_FALSE(has(lines, done(b, withTimer->pid())));
  EXPECT_FALSE(statusEntry(c).has_value());
  EXPECT_EQ(simkernel::process(withoutTimer->pid())->nice, 4);

  // The patrol takes over no target; it only notes the pids it saw.
  EXPECT_TRUE(tables([](TargetTables &t) { return t.activeTargets; }).empty());
  EXPECT_EQ(tables([&](TargetTables &t) { return lastKnownPid(t, a); }), withoutTimer->pid());

  // Every target with its own timer: only the frame of the patrol.
  writeConfiguration(enabledWith({{b, Dictionary{{"CheckInterval", 60}}}}));
  EXPECT_EQ(patrol(), (Lines{kEquals, "[守护] 开始执行 1800s ", "[全局守护] 1800s 周期巡检完成。", kEquals}));

  // Switched off or without targets: a silent tick.
  writeConfiguration(enabledWith({}));
  EXPECT_TRUE(patrol().empty());
  writeConfiguration({{"Enabled", false}, {"AppConfigs", Dictionary{{a, Dictionary{}}}}});
  EXPECT_TRUE(patrol().empty());
}

TEST_F(Scheduling, PatrolAppliesEveryProcessOfAWholeApp) {
  auto first = start(a);
  auto second = start(a);
  writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", 4}, {"AllProcesses", true}}}}));
  pass();
  simkernel::overrideNiceReadback(second->pid(), 0);
  simkernel::clearCalls();
  ASSERT_FALSE(patrol().empty());
  const std::vector<simkernel::Call> calls = simkernel::calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const simkernel::Call &call) {
    return call.call == "setpriority" && call.pid == second->pid() && call.value == 4;
  }));
}

TEST_F(Scheduling, PatrolTimerTicksOnItsOwn) {
  SchedulingTimings timings = quietTimings();
  timings.patrolPeriod = 10ms;
  freshDaemon(timings);
  writeConfiguration(enabledWith({{a, Dictionary{}}}));
  setupGlobal1800sTimer();
  setupGlobal1800sTimer();
  EXPECT_TRUE(waitFor([&] { return log.contains("[全局守护] 1800s 周期巡检完成。"); }));
}

TEST_F(Scheduling, DebounceMergesABurstIntoOnePass) {
  auto running = start(a);
  writeConfiguration(enabledWith({{a, Dictionary{}}}));
  const uint64_t before = applyPassCountForTesting();
  for (int i = 0; i < 3; ++i) applyMemoryLimits();
  ASSERT_TRUE(waitFor([&] { return applyPassCountForTesting() > before; }));
  // Several debounce periods later there is still only the one pass.
  dispatch::ManualClock clock;
  test_support::advance(clock, quietTimings().debounce * 5, debounceQueue());
  EXPECT_EQ(applyPassCountForTesting(), before + 1);
  EXPECT_TRUE(log.contains(started(a, running->pid())));
}

}  // namespace
