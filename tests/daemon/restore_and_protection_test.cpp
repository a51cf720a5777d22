// Handing a target back to the system, and the daemon's own protection at start-up.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "case_name.h"
#include "daemon.h"
#include "kernel_interface.h"
#include "restart_record.h"
#include "restore_defaults.h"
#include "self_protection.h"
#include "sim_kernel.h"
#include "status_file.h"
#include "test_support.h"

using daemontest::LogCapture;
using plist::Dictionary;

namespace {

// Each test gets a fresh instance, so no state carries over between cases. The `daemon` member is
// constructed before `SetUp` runs, which then removes the shared files and resets the simulated
// kernel, so a test must add its processes and status entries in its own body.
class KernelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    daemontest::removeSharedFiles();
    simkernel::reset();
  }

  Daemon daemon;
};

using RestoreDefaults = KernelFixture;

TEST_F(RestoreDefaults, HandsTheProcessBackAndDropsItsStatus) {
  // Each field starts away from the value expected after the restore (nice -15 against 0, managed
  // 0 against 1, limit 500 against 0), so a step the restore skipped would show up below.
  simkernel::addProcess(700, simkernel::ProcessState{.band = 180, .bandAsserted = true, .managed = 0,
                                                     .memlimitActive = 500, .memlimitActiveAttr = 1, .nice = -15});
  // Written before the restore so that there is an entry to drop; without it the last check would
  // prove nothing.
  updateStatusFile("T", 700, -15, 180);
  LogCapture log;
  restoreDefaultsForProcess("T", 700);

  EXPECT_EQ(log.lines(), (std::vector<std::string>{"----------------------------------------",
                                                   "[恢复] 目标: T PID: 700", "[守护] T PID:700"}));
  const simkernel::ProcessState state = simkernel::process(700).value();
  EXPECT_EQ(state.nice, 0);
  EXPECT_EQ(state.memlimitActive, 0);
  EXPECT_EQ(state.memlimitActiveAttr, 0u);
  EXPECT_EQ(state.managed, 1);
  EXPECT_FALSE(state.bandAsserted);
  EXPECT_FALSE(daemontest::statusEntry("T").has_value());
}

// Pid 0 stands for no known process: the entry goes, but nothing is logged and no kernel call is
// recorded.
TEST_F(RestoreDefaults, WithoutAPidOnlyTheStatusEntryGoes) {
  updateStatusFile("T", 700, 0, 0);
  LogCapture log;
  restoreDefaultsForProcess("T", 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(simkernel::calls().empty());
  EXPECT_FALSE(daemontest::statusEntry("T").has_value());
}

// Pid 701 was never added to the simulated kernel, yet the separator, target and daemon lines are
// still logged.
TEST_F(RestoreDefaults, AGoneProcessStillGetsItsLines) {
  LogCapture log;
  restoreDefaultsForProcess("T", 701);
  EXPECT_EQ(log.lines().size(), 3u);
}

struct LadderCase {
  const char *title;
  std::function<void()> kernelSetUp;
  // Every band tried, in order, while `bandLines` holds only the report on the last one: 999
  // refused and 210 accepted gives {999, 210}, but lines for 210 alone.
  std::vector<int64_t> bandsSent;
  std::vector<std::string> bandLines;
};

class SelfProtectionLadder : public KernelFixture, public ::testing::WithParamInterface<LadderCase> {};

// Only an out-of-range refusal leads to the next rung. With a ceiling of 20 all three bands are
// sent and the readback stays 0; with EACCES at 210 the descent stops there, and 21 is never sent.
const std::vector<LadderCase> kLadderCases = {
    {"kernel accepting 999", [] { simkernel::setBandCeiling(999); }, {999},
     {"[系统] 设定内存优先级(999) -> [内核] 成功", "[内存优先级] 为:999", "[内核] ：成功"}},
    {"kernel ending at 210", [] {}, {999, 210},
     {"[系统] 设定内存优先级(210) -> [内核] 成功", "[内存优先级] 为:210", "[内核] ：成功"}},
    {"kernel ending at 21", [] { simkernel::setBandCeiling(21); }, {999, 210, 21},
     {"[系统] 设定内存优先级(21) -> [内核] 成功", "[内存优先级] 为:21", "[内核] ：成功"}},
    {"kernel refusing every rung", [] { simkernel::setBandCeiling(20); }, {999, 210, 21},
     {"[系统] 设定内存优先级(21) -> [内核] 失败", "[内存优先级] 为:0", "[内核] ：已被系统覆盖 (设置:21 实际:0)"}},
    {"kernel refusing 210 for lack of permission", [] { simkernel::refuseBand(210, EACCES); }, {999, 210},
     {"[系统] 设定内存优先级(210) -> [内核] 失败", "[内存优先级] 为:0", "[内核] ：已被系统覆盖 (设置:210 实际:0)"}},
};

TEST_P(SelfProtectionLadder, ClimbsDownTheLadderOnlyWhileBandsAreOutOfRange) {
  const LadderCase &c = GetParam();
  simkernel::setSelfPid(42);
  simkernel::addProcess(42);
  c.kernelSetUp();
  LogCapture log;
  protect_daemon_itself();

  // The nice value is reported before the band, and the two closing lines follow even when every
  // band was refused.
  std::vector<std::string> expected = {"[守护] PID:42", "[系统] 设定进程优先级 -> [内核: 成功]", "[内核] ：成功"};
  expected.insert(expected.end(), c.bandLines.begin(), c.bandLines.end());
  expected.push_back("[守护] Vantrell 后台守护进程初始化完成");
  expected.push_back("========================================");
  EXPECT_EQ(log.lines(), expected);

  std::vector<int64_t> bandsSent;
  for (const simkernel::Call &call : simkernel::calls()) {
    // Other memorystatus commands are passed over, so only attempts to set a band are counted.
    if (call.call == "memorystatus_control" && call.command == MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES) {
      EXPECT_EQ(call.pid, 42);
      EXPECT_EQ(call.flags, MEMORYSTATUS_SET_PRIORITY_ASSERTION);
      bandsSent.push_back(call.value);
    }
  }
  EXPECT_EQ(bandsSent, c.bandsSent);
}

INSTANTIATE_TEST_SUITE_P(Kernels, SelfProtectionLadder, ::testing::ValuesIn(kLadderCases), test_support::ByTitle());

struct NiceVerdictCase {
  const char *title;
  std::function<void()> kernelSetUp;
  std::vector<std::string> lines;
};

class SelfProtectionNiceVerdict : public KernelFixture, public ::testing::WithParamInterface<NiceVerdictCase> {};

const std::vector<NiceVerdictCase> kNiceVerdictCases = {
    {"refused", [] { simkernel::failSetpriority(EACCES); }, {"[系统] 设定进程优先级 -> [内核: 失败]", "[内核] ：失败"}},
    {"overridden", [] { simkernel::overrideNiceReadback(42, -10); },
     {"[系统] 设定进程优先级 -> [内核: 成功]", "[内核] ：已被系统覆盖 (实际: -10)"}},
};

TEST_P(SelfProtectionNiceVerdict, ReportsTheNiceValueVerdict) {
  const NiceVerdictCase &c = GetParam();
  simkernel::setSelfPid(42);
  simkernel::addProcess(42);
  c.kernelSetUp();
  LogCapture log;
  protect_daemon_itself();
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 3), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Kernels, SelfProtectionNiceVerdict, ::testing::ValuesIn(kNiceVerdictCases),
                         test_support::ByTitle());

}  // namespace
