// One application of a target's settings, line by line, on the simulated kernel.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "case_name.h"
#include "daemon.h"
#include "kernel_interface.h"
#include "limit_application.h"
#include "restart_record.h"
#include "sim_kernel.h"
#include "status_file.h"
#include "test_support.h"

using daemontest::LogCapture;
using plist::Dictionary;

namespace {

// Applies settings to one simulated process and checks the result three ways: the log lines
// written, the state the simulated kernel holds afterwards, and the entry in the status file. Most
// settings are tried through a table whose cases first plant a refusal or a false readback in the
// simulator and then compare the whole log. The fixture resets the simulator and adds the process
// before each test body, so what one case plants does not reach the next. Later tests apply
// several configurations to the same process, or read the recorded kernel calls.
constexpr pid_t kPid = 500;

// One configuration and the full log expected from it. kernelSetUp runs after the fixture has
// added the process, so it may remove or replace it as well as plant failures.
struct ApplicationCase {
  const char *title;
  Dictionary config;
  std::function<void()> kernelSetUp;
  std::vector<std::string> lines;
};

// Takes the configuration by value, so the shared base stays as it was; a key already there is
// overwritten. Calls nest to set two keys.
Dictionary plus(Dictionary config, const char *key, plist::Value value) {
  config[key] = std::move(value);
  return config;
}

// The table is built when the parameterised tests are registered, before a fixture has run. That
// is why each change to the kernel sits in a lambda, to be called inside the test.
std::vector<ApplicationCase> applicationCases() {
  const std::string done = "[守护] T PID:500 完成";
  // Memory limit keys that are not given count as 0, and both limits are expected to read back as
  // 0.
  const std::string limitsZero = "[内存限制] 目标 Act:0 Inact:0 | 最终 Act:0 Inact:0 -> [成功]";
  const std::string ok = "[内核] ：成功";
  const std::string niceZero = "[进程优先级] 目标已是 0";
  // Expected when JetsamPriority is missing or empty text: the priority goes back to the system,
  // unlike -1, which leaves it untouched.
  const std::vector<std::string> handBack = {"[内存优先级] 目标:0 -> [恢复默认, 系统接管]", "[内存优先级] 为:0",
                                             "[内核] ：系统接管并分配真实优先级为 0"};
  // Joins two runs of lines into a new list, head first; nested calls keep the closing line last.
  auto with = [](std::vector<std::string> head, const std::vector<std::string> &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Base for the cases about other settings: -1 cuts the jetsam step down to a single skip line.
  auto skipJetsam = Dictionary{{"JetsamPriority", -1}};
  // A refused band is retried at a tenth when it was out of range: with the ceiling at 21, 180
  // fails and 18 holds, while EACCES gets no second try. A value past 32 bits is first held at
  // 2147483647, then retried at 214748364, which fails too. Readbacks must equal the target,
  // except that a memory limit of 0 accepts what the kernel puts there, such as 2048. The CPU
  // weight line appears for a nice target other than 0, even if nice itself could not be read or
  // set. The err numbers are Linux errno values.
  return {
      {"no key given", {}, [] {},
       with({limitsZero, ok, niceZero}, with(handBack, {done}))},
      {"every key given",
       {{"MemLimitActive", 500}, {"MemLimitInactive", 300}, {"NiceValue", -10}, {"JetsamPriority", 180},
        {"CheckInterval", 30}, {"Remark", "视图"}, {"StripManaged", true}},
       [] {},
       {"[内存限制] 目标 Act:500 Inact:300 | 最终 Act:500 Inact:300 -> [成功]", ok,
        "[进程优先级] 当前:0 目标:-10 -> [成功]", ok, "[CPU权重] 目标 nice:-10 权重:9548 -> [成功]",
        "[系统] 内存优先级:180 -> [内核: 成功]", "[内存优先级] 为:180", ok,
        "[状态剥离] 目标: 剥离系统托管并开启强锁 -> [操作: 成功] [内核]: 0)", done}},
      {"jetsam -1 is left alone", skipJetsam, [] {},
       {limitsZero, ok, niceZero, "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"jetsam as empty text is handed back", {{"JetsamPriority", ""}}, [] {},
       with({limitsZero, ok, niceZero}, with(handBack, {done}))},
      {"jetsam 180 out of range is retried at 18", {{"JetsamPriority", 180}}, [] { simkernel::setBandCeiling(21); },
       {limitsZero, ok, niceZero, "[环境适配] 目标 180 -> 实际 18", "[系统] 内存优先级:18 -> [内核: 成功]",
        "[内存优先级] 为:18", ok, done}},
      {"jetsam 180 refused for lack of permission stays a failure", {{"JetsamPriority", 180}},
       [] { simkernel::refuseBand(180, EACCES); },
       {limitsZero, ok, niceZero, "[系统] 内存优先级:180 -> [内核: 失败]", "[内存优先级] 为:0",
        "[内核] ：已被系统覆盖 (设置:180 实际:0)", done}},
      {"jetsam 999 refused is never adapted", {{"JetsamPriority", 999}}, [] {},
       {limitsZero, ok, niceZero, "[系统] 内存优先级:999 -> [内核: 失败]", "[内存优先级] 为:0",
        "[内核] ：已被系统覆盖 (设置:999 实际:0)", done}},
      {"jetsam -5 is sent as it is", {{"JetsamPriority", -5}}, [] {},
       {limitsZero, ok, niceZero, "[系统] 内存优先级:-5 -> [内核: 失败]", "[内存优先级] 为:0",
        "[内核] ：已被系统覆盖 (设置:-5 实际:0)", done}},
      {"jetsam beyond 32 bits is held at the bound", {{"JetsamPriority", int64_t{1} << 40}}, [] {},
       {limitsZero, ok, niceZero, "[环境适配] 目标 2147483647 -> 实际 214748364",
        "[系统] 内存优先级:214748364 -> [内核: 失败]", "[内存优先级] 为:0",
        "[内核] ：已被系统覆盖 (设置:214748364 实际:0)", done}},
      {"nice 25 is clamped to 20", plus(skipJetsam, "NiceValue", 25), [] {},
       {limitsZero, ok, "[进程优先级] 当前:0 目标:20 -> [成功]", ok, "[CPU权重] 目标 nice:20 权重:15 -> [成功]",
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"nice -30 is clamped to -20", plus(skipJetsam, "NiceValue", -30), [] {},
       {limitsZero, ok, "[进程优先级] 当前:0 目标:-20 -> [成功]", ok, "[CPU权重] 目标 nice:-20 权重:88761 -> [成功]",
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"non-numeric nice reads as 0", plus(skipJetsam, "NiceValue", "abc"),
       [] { simkernel::overrideNiceReadback(kPid, 4); },
       {limitsZero, ok, "[进程优先级] 当前:4 目标:0 -> [成功]", "[内核] ：已被系统覆盖 (实际: 4)",
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"nice already at its target", plus(skipJetsam, "NiceValue", 5),
       [] { simkernel::removeProcess(kPid); simkernel::addProcess(kPid, simkernel::ProcessState{.nice = 5}); },
       {limitsZero, ok, "[进程优先级] 目标已是 5", "[CPU权重] 目标 nice:5 权重:335 -> [成功]",
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"nice -1 read with errno 0 is a value", plus(skipJetsam, "NiceValue", 3),
       [] { simkernel::removeProcess(kPid); simkernel::addProcess(kPid, simkernel::ProcessState{.nice = -1}); },
       {limitsZero, ok, "[进程优先级] 当前:-1 目标:3 -> [成功]", ok, "[CPU权重] 目标 nice:3 权重:526 -> [成功]",
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"nice unreadable is not set", plus(skipJetsam, "NiceValue", 3), [] { simkernel::failGetpriority(EPERM); },
       {limitsZero, ok, "[进程优先级] 读取状态失败 err:1", "[CPU权重] 目标 nice:3 权重:526 -> [成功]",
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"nice refused", plus(skipJetsam, "NiceValue", -5), [] { simkernel::failSetpriority(EACCES); },
       {limitsZero, ok, "[进程优先级] 当前:0 目标:-5 -> [失败] err:13", "[内核] ：失败",
        "[CPU权重] 目标 nice:-5 权重:3121 -> [成功]", "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"CPU weight without a cpu controller: nice still applies", plus(skipJetsam, "NiceValue", -19),
       [] { simkernel::failCpuWeight(ENOTSUP); },
       {limitsZero, ok, "[进程优先级] 当前:0 目标:-19 -> [成功]", ok, "[CPU权重] 目标 nice:-19 权重:71755 -> [失败] err:95",
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"CPU weight refused", plus(skipJetsam, "NiceValue", 10), [] { simkernel::failCpuWeight(EACCES); },
       {limitsZero, ok, "[进程优先级] 当前:0 目标:10 -> [成功]", ok, "[CPU权重] 目标 nice:10 权重:110 -> [失败] err:13",
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"limit 0 replaced by the kernel's own holds", skipJetsam,
       [] { simkernel::overrideMemlimitReadback(kPid, 2048, 0); },
       {"[内存限制] 目标 Act:0 Inact:0 | 最终 Act:2048 Inact:0 -> [成功]", ok, niceZero,
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"limit -1 read back as 0 is overridden", plus(skipJetsam, "MemLimitActive", -1), [] {},
       {"[内存限制] 目标 Act:-1 Inact:0 | 最终 Act:0 Inact:0 -> [成功]", "[内核] ：已被系统覆盖", niceZero,
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"limit 500 read back as 400 is overridden",
       plus(plus(skipJetsam, "MemLimitActive", 500), "MemLimitInactive", 300),
       [] { simkernel::overrideMemlimitReadback(kPid, 400, 300); },
       {"[内存限制] 目标 Act:500 Inact:300 | 最终 Act:400 Inact:300 -> [成功]", "[内核] ：已被系统覆盖", niceZero,
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"limits refused", skipJetsam, [] { simkernel::failCommand(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, EPERM); },
       {"[内存限制] 目标 Act:0 Inact:0 -> [失败] err:1", "[内核] ：失败", niceZero,
        "[内存优先级] 目标:-1 -> 未设置, 跳过", done}},
      {"StripManaged false restores management", plus(skipJetsam, "StripManaged", false), [] {},
       {limitsZero, ok, niceZero, "[内存优先级] 目标:-1 -> 未设置, 跳过",
        "[状态剥离] 目标: 恢复系统托管 -> [操作: 成功] [内核]: 1)", done}},
      {"StripManaged of another kind counts by its truth", plus(skipJetsam, "StripManaged", "yes"), [] {},
       {limitsZero, ok, niceZero, "[内存优先级] 目标:-1 -> 未设置, 跳过",
        "[状态剥离] 目标: 剥离系统托管并开启强锁 -> [操作: 成功] [内核]: 0)", done}},
      {"a process gone before the first request", {{"JetsamPriority", 100}, {"StripManaged", true}},
       [] { simkernel::removeProcess(kPid); },
       {"[内存限制] 目标 Act:0 Inact:0 -> [失败] err:3", "[内核] ：失败", "[进程优先级] 读取状态失败 err:3",
        "[系统] 内存优先级:100 -> [内核: 失败]", "[内存优先级] 未在内核优先级列表中找到 PID:500", "[内核] ：失败",
        "[状态剥离] 目标: 剥离系统托管并开启强锁 -> [操作: 失败] [内核]: -1)", done}},
  };
}

class LimitApplication : public ::testing::Test {
 protected:
  // The reset has to come before the process is added, so that pid 500 exists in the simulator's
  // default state when the test body starts.
  void SetUp() override {
    daemontest::removeSharedFiles();
    simkernel::reset();
    simkernel::addProcess(kPid);
  }

  // Built before SetUp runs and alive until the test ends, so it is there while the free function
  // applyLimitsForApp works.
  Daemon daemon;
};

class LineSequence : public LimitApplication, public ::testing::WithParamInterface<ApplicationCase> {};

// Compares the complete list, so an extra, missing or reordered line fails the case. The capture
// starts after kernelSetUp and therefore holds the application's own lines.
TEST_P(LineSequence, WritesTheWholeLineSequenceForEachConfiguration) {
  const ApplicationCase &c = GetParam();
  c.kernelSetUp();
  LogCapture log;
  applyLimitsForApp("T", c.config, kPid);
  EXPECT_EQ(log.lines(), c.lines);
}

// The titles become test names, which gtest requires to be unique within a suite, so a new case
// needs a title of its own.
INSTANTIATE_TEST_SUITE_P(Configurations, LineSequence, ::testing::ValuesIn(applicationCases()), test_support::ByTitle());

// The configuration holds settings that would log and reach the kernel for a real pid, so empty
// logs and calls show that pid 0 is turned away before the first step.
TEST_F(LimitApplication, PidZeroDoesNothingAtAll) {
  LogCapture log;
  applyLimitsForApp("T", {{"NiceValue", 5}, {"JetsamPriority", 100}}, 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(simkernel::calls().empty());
  EXPECT_FALSE(daemontest::statusEntry("T").has_value());
}

// Applies two configurations in a row to the same process: the second has to undo what the first
// set, not merely start from a fresh state.
TEST_F(LimitApplication, LeavesTheProcessInTheRequestedStateAndRecordsIt) {
  LogCapture log;
  // The active limit is given as text on purpose: "500" has to count as the number 500.
  applyLimitsForApp("T",
                    {{"MemLimitActive", "500"}, {"MemLimitInactive", 300}, {"NiceValue", -10}, {"JetsamPriority", 180},
                     {"StripManaged", true}},
                    kPid);
  const simkernel::ProcessState state = simkernel::process(kPid).value();
  EXPECT_EQ(state.memlimitActive, 500);
  // A limit above 0 is set as fatal; the second half of the test checks the other side of that
  // rule.
  EXPECT_EQ(state.memlimitActiveAttr, MEMORYSTATUS_MEMLIMIT_ATTR_FATAL);
  EXPECT_EQ(state.memlimitInactive, 300);
  EXPECT_EQ(state.memlimitInactiveAttr, MEMORYSTATUS_MEMLIMIT_ATTR_FATAL);
  EXPECT_EQ(state.nice, -10);
  EXPECT_EQ(state.band, 180);
  EXPECT_TRUE(state.bandAsserted);
  EXPECT_EQ(state.managed, 0);
  EXPECT_EQ(state.freezable, 0);
  EXPECT_TRUE(state.elevatedInactive);
  EXPECT_EQ(state.role, PRIO_DARWIN_ROLE_UI_FOCAL);
  // The whole entry is compared, so a further key in it would fail here. n holds the nice value
  // and p the jetsam priority.
  EXPECT_EQ(daemontest::statusEntry("T"), (Dictionary{{"pid", 500}, {"n", -10}, {"p", 180}}));

  // Handing back with StripManaged false: managed again, freezable, no elevated band; no fatal
  // attribute on limits of 0 and below.
  applyLimitsForApp("T", {{"MemLimitActive", 0}, {"MemLimitInactive", -1}, {"StripManaged", false}}, kPid);
  const simkernel::ProcessState handedBack = simkernel::process(kPid).value();
  EXPECT_EQ(handedBack.memlimitActiveAttr, 0u);
  EXPECT_EQ(handedBack.memlimitInactiveAttr, 0u);
  // The second configuration has no JetsamPriority, so the band is handed back and the assertion
  // made for 180 has to go.
  EXPECT_FALSE(handedBack.bandAsserted);
  EXPECT_EQ(handedBack.managed, 1);
  EXPECT_EQ(handedBack.freezable, 1);
  EXPECT_FALSE(handedBack.elevatedInactive);
  EXPECT_EQ(handedBack.role, PRIO_DARWIN_ROLE_UI_FOCAL);  // the role is left as it was
}

// The weight sits in a cpu cgroup of the target's own; nice 0 hands it back, and a target with
// memory limits but nice 0 keeps only its memory cgroup.
TEST_F(LimitApplication, ANiceValueOtherThanZeroCarriesTheKernelsWeightForIt) {
  // The same path is expected in the cpu hierarchy and in the memory hierarchy, so one name serves
  // both checks below.
  const std::string own = simkernel::ourMemoryCgroupFor(kPid);
  // The two homes differ, so a process returned to the home of the wrong hierarchy is noticed.
  const std::string memoryHome = "/user.slice/m.scope";
  const std::string cpuHome = "/user.slice/c.scope";
  // The steps run in this order on one process with no reset between them, so each also checks the
  // way out of the step before. For example, "nice 19" follows a step with a limit and must send
  // the process back to its memory home.
  const struct {
    const char *title;
    Dictionary config;
    std::optional<uint32_t> weight;  // none: back home in the cpu hierarchy
    bool limited;
  } steps[] = {
      {"nice -19", {{"NiceValue", -19}}, 71755, false},
      {"nice 10 with a limit", {{"NiceValue", 10}, {"MemLimitActive", 64}}, 110, true},
      {"nice 0 with a limit", {{"NiceValue", 0}, {"MemLimitActive", 64}}, std::nullopt, true},
      {"nice 19", {{"NiceValue", 19}}, 15, false},
      {"nice 20 weighs as 19", {{"NiceValue", 20}}, 15, false},
      {"nice -20", {{"NiceValue", -20}}, 88761, false},
      {"nothing given", {}, std::nullopt, false},
  };
  // The fixture's process was added without these homes, so it is replaced by one that has them.
  simkernel::removeProcess(kPid);
  simkernel::addProcess(kPid, {.memoryCgroup = memoryHome, .cpuCgroup = cpuHome});
  for (const auto &step : steps) {
    SCOPED_TRACE(step.title);
    LogCapture log;
    applyLimitsForApp("T", step.config, kPid);
    const simkernel::ProcessState state = simkernel::process(kPid).value();
    EXPECT_EQ(state.cpuCgroup, step.weight ? own : cpuHome);
    // Once the weight is handed back, the simulator has none for the cgroup, while getCpuWeight
    // reports that as 0. With nice 0 and a limit of 64 this gives no weight, 0, the cpu home and
    // our own memory cgroup.
    EXPECT_EQ(simkernel::cpuWeightOf(own), step.weight);
    EXPECT_EQ(getCpuWeight(kPid), step.weight.value_or(0));
    EXPECT_EQ(state.memoryCgroup, step.limited ? own : memoryHome);
  }
}

// A process that is gone still gets an entry under its pid, with -1 and -999 standing for the
// values that could not be read.
TEST_F(LimitApplication, RecordsAGoneProcessWithUnknownValues) {
  simkernel::removeProcess(kPid);
  LogCapture log;
  applyLimitsForApp("T", {}, kPid);
  EXPECT_EQ(daemontest::statusEntry("T"), (Dictionary{{"pid", 500}, {"n", -1}, {"p", -999}}));
}

// refusal is the errno the simulator returns for the requested band, and bandsSent lists the bands
// expected to reach the kernel, in order.
struct RetryCase {
  const char *title;
  int32_t requested;
  int refusal;
  std::vector<int64_t> bandsSent;
};

class BandRetry : public LimitApplication, public ::testing::WithParamInterface<RetryCase> {};

// Looks at the calls instead of the log, which shows that no second request was made where none is
// due.
TEST_P(BandRetry, RetriesAtATenthOnlyWhenTheBandWasOutOfRange) {
  const RetryCase &c = GetParam();
  simkernel::refuseBand(c.requested, c.refusal);
  LogCapture log;
  applyLimitsForApp("T", {{"JetsamPriority", c.requested}}, kPid);
  std::vector<int64_t> bandsSent;
  for (const simkernel::Call &call : simkernel::calls()) {
    // Memory limits go through memorystatus_control too, so the command has to match as well
    // before a call counts as a band.
    if (call.call == "memorystatus_control" && call.command == MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES) {
      // Checked for each band sent, so a retry must carry the assertion flag just as the first
      // request does.
      EXPECT_EQ(call.flags, MEMORYSTATUS_SET_PRIORITY_ASSERTION);
      bandsSent.push_back(call.value);
    }
  }
  EXPECT_EQ(bandsSent, c.bandsSent);
}

// EINVAL leads to a retry; EACCES and EPERM do not, as a smaller band would not cure a lack of
// permission. The tenth is an integer division, so 180 gives 18 and 5 gives 0. 999 and -5 are sent
// once even when out of range.
INSTANTIATE_TEST_SUITE_P(Refusals, BandRetry,
                         ::testing::Values(RetryCase{"180 out of range", 180, EINVAL, {180, 18}},
                                           RetryCase{"180 without permission", 180, EACCES, {180}},
                                           RetryCase{"180 not permitted", 180, EPERM, {180}},
                                           RetryCase{"999 out of range", 999, EINVAL, {999}},
                                           RetryCase{"5 out of range", 5, EINVAL, {5, 0}},
                                           RetryCase{"minus 5 out of range", -5, EINVAL, {-5}}),
                         test_support::ByTitle());

}  // namespace
