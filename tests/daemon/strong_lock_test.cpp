// The strong lock: what the daemon set on a target with `StripManaged` true is put back when
// someone else changes it, with one line; other targets are left to their next application.
#include <functional>

#include "case_name.h"
#include "daemon_fixture.h"
#include "memorystatus.h"
#include "strong_lock.h"

using namespace daemontest;
using plist::Dictionary;

namespace {

class StrongLock : public DaemonFixture {
 protected:
  // sync returns only once the look has run on the debounce queue. takeLines hands over what is
  // new since its last call, so lines an earlier step left unread would show up here too.
  Lines look() {
    dispatch::sync(debounceQueue(), runStrongLockLook);
    return log.takeLines();
  }
  static std::string corrected(const std::string &name, pid_t pid, const std::string &changes) {
    return "[强锁] 目标: " + name + " PID: " + std::to_string(pid) + " 被外部改动 (" + changes + ")，已恢复";
  }
  // The two variants differ only in `StripManaged`, so a different outcome comes from the lock
  // alone. The correction lines in kOutsideChanges end in these values: 50, 300, 200, and 3121,
  // which is the kernel's weight for nice -5.
  static Dictionary settings(bool locked) {
    return Dictionary{{"NiceValue", -5},
                      {"JetsamPriority", 50},
                      {"MemLimitActive", 300},
                      {"MemLimitInactive", 200},
                      {"StripManaged", locked}};
  }
};

// Another program changes the process (its start time stays: the same process).
void changeFromOutside(pid_t pid, const std::function<void(simkernel::ProcessState &)> &change) {
  // Copies the whole state, so fields the change leaves alone keep their values. The pid must be
  // known to the simulated kernel, because the optional is dereferenced unchecked.
  simkernel::ProcessState state = *simkernel::process(pid);
  change(state);
  simkernel::addProcess(pid, state);
}

struct OutsideChange {
  const char *what;
  std::function<void(simkernel::ProcessState &)> change;
  std::string line;  // the changes part of the correction line
};

// Each case alters one field to a value the pass does not set, and `line` reads found -> wanted.
// Changing only the active limit to 900 still reports both limits, while a process found in
// another cgroup is reported as moved out, with no old number.
const std::vector<OutsideChange> kOutsideChanges = {
    {"nice", [](simkernel::ProcessState &p) { p.nice = 10; }, "优先级 10 -> -5"},
    {"band", [](simkernel::ProcessState &p) { p.band = 30; }, "内存优先级 30 -> 50"},
    {"cgroup", [](simkernel::ProcessState &p) { p.memoryCgroup = "/elsewhere"; }, "内存限制 移出 cgroup -> Act:300 Inact:200"},
    {"limits", [](simkernel::ProcessState &p) { p.memlimitActive = 900; }, "内存限制 Act:900 Inact:200 -> Act:300 Inact:200"},
    {"cpu cgroup", [](simkernel::ProcessState &p) { p.cpuCgroup = "/elsewhere"; }, "CPU权重 移出 cgroup -> 3121"},
};

class StrongLockOutsideChange : public StrongLock, public ::testing::WithParamInterface<std::tuple<OutsideChange, bool>> {};

TEST_P(StrongLockOutsideChange, AnOutsideChangeOfALockedTargetIsPutBackWithOneLineAndAnUnlockedOneIsLeft) {
  const auto &[c, locked] = GetParam();
  auto process = start(a);
  const pid_t pid = process->pid();
  // Starts the process in a memory cgroup that is not ours, so the assertion after the pass proves
  // that the pass moved it.
  simkernel::addProcess(pid, {.memoryCgroup = "/app.slice/a.scope"});
  writeConfiguration(enabledWith({{a, settings(locked)}}));
  pass();
  const simkernel::ProcessState applied = *simkernel::process(pid);
  ASSERT_EQ(applied.nice, -5);
  ASSERT_EQ(applied.memoryCgroup, simkernel::ourMemoryCgroupFor(pid));
  // The cgroup made for a pid has the same path in both trees, so the memory helper serves here
  // too.
  ASSERT_EQ(applied.cpuCgroup, simkernel::ourMemoryCgroupFor(pid));

  changeFromOutside(pid, c.change);
  // Taken before the look: the unlocked branch compares with it to show that nothing was written
  // back, the locked one compares with `applied`.
  const simkernel::ProcessState changed = *simkernel::process(pid);
  const Lines lines = look();
  const simkernel::ProcessState after = *simkernel::process(pid);
  if (locked) {
    EXPECT_EQ(lines, Lines{corrected(a, pid, c.line)});
    EXPECT_EQ(after.nice, applied.nice);
    EXPECT_EQ(after.band, applied.band);
    EXPECT_EQ(after.memoryCgroup, applied.memoryCgroup);
    EXPECT_EQ(after.memlimitActive, applied.memlimitActive);
    EXPECT_EQ(after.cpuCgroup, applied.cpuCgroup);
    EXPECT_EQ(statusEntry(a)->at("n"), plist::Value(-5));
    EXPECT_EQ(look(), Lines{}) << "nothing left to put back";
  } else {
    EXPECT_EQ(lines, Lines{});
    EXPECT_EQ(after.nice, changed.nice);
    EXPECT_EQ(after.band, changed.band);
    EXPECT_EQ(after.memoryCgroup, changed.memoryCgroup);
    EXPECT_EQ(after.memlimitActive, changed.memlimitActive);
    EXPECT_EQ(after.cpuCgroup, changed.cpuCgroup);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, StrongLockOutsideChange,
                         ::testing::Combine(::testing::ValuesIn(kOutsideChanges), ::testing::Bool()),
                         [](const auto &info) {
                           // gtest accepts no spaces in parameter names, and these texts have
                           // them, as in "cpu cgroup locked".
                           return test_support::caseName(std::string(std::get<0>(info.param).what) +
                                                         (std::get<1>(info.param) ? " locked" : " unlocked"));
                         });

TEST_F(StrongLock, AFightIsPutBackAtEveryLookWithOneLineInTenSeconds) {
  auto process = start(a);
  const pid_t pid = process->pid();
  writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", -5}, {"StripManaged", true}}}}));
  pass();
  size_t lines = 0;
  // Nice goes to 10 before each look and must be -5 after it, five times over. Five corrections
  // may add only one line in total, which holds only while the loop takes less than ten seconds.
  for (int round = 0; round < 5; ++round) {
    changeFromOutside(pid, [](simkernel::ProcessState &p) { p.nice = 10; });
    lines += look().size();
    EXPECT_EQ(simkernel::process(pid)->nice, -5) << round;
  }
  EXPECT_EQ(lines, 1u);
}

enum class End { processExits, targetRemoved, lockSwitchedOff };

class StrongLockEnd : public StrongLock, public ::testing::WithParamInterface<End> {};

TEST_P(StrongLockEnd, EndsWithTheProcessTheHandingBackAndTheSwitch) {
  auto process = start(a);
  const pid_t pid = process->pid();
  writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", -5}, {"StripManaged", true}}}}));
  pass();
  switch (GetParam()) {
    case End::processExits:
      // Only the simulated kernel forgets the pid; the real child lives on until `process` is
      // destroyed.
      simkernel::removeProcess(pid);
      break;
    case End::targetRemoved:
      writeConfiguration(enabledWith({}));
      pass();
      break;
    case End::lockSwitchedOff:
      writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", -5}, {"StripManaged", false}}}}));
      pass();
      break;
  }
  // Drops whatever the steps above logged, so the empty result expected below speaks for the look
  // alone.
  log.takeLines();
  const bool running = simkernel::process(pid).has_value();
  // changeFromOutside needs a state to copy, which an exited process no longer has.
  if (running) changeFromOutside(pid, [](simkernel::ProcessState &p) { p.nice = 10; });
  EXPECT_EQ(look(), Lines{});
  if (running) {
    EXPECT_EQ(simkernel::process(pid)->nice, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, StrongLockEnd, ::testing::Values(End::processExits, End::targetRemoved, End::lockSwitchedOff),
                         [](const auto &info) {
                           switch (info.param) {
                             case End::processExits:
                               return "process_exits";
                             case End::targetRemoved:
                               return "target_removed";
                             case End::lockSwitchedOff:
                               return "lock_switched_off";
                           }
                           return "";
                         });

}  // namespace
