// The daemon's kernel layer: one request per operation, the list walk behind getActualJetsam and
// the verdict lines of verifyJetsamPriority, against the simulated kernel.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "kernel_interface.h"
#include "log.h"
#include "sim_kernel.h"

namespace {

// Exercises the wrappers around the kernel's memorystatus requests against a simulated kernel,
// looking at three results: the request sent, the value returned and the lines logged. The fixture
// resets the simulated kernel and points the log at a memory buffer before a test runs, because
// both are global and would carry over. A test then seeds processes or failures, calls the layer
// and compares the recorded calls or the captured lines. The process under test has the same pid
// throughout, and other pids serve as neighbours that must not be mistaken for it.
constexpr pid_t kPid = 42;

// "[MM-dd HH:mm:ss] " at the start of the line.
bool hasTimestamp(const std::string &line) {
  // A '0' in the shape accepts any digit and the other characters must match exactly, so "[12-31
  // 23:59:59] " passes. Ranges are not checked, so a month of 99 passes too.
  const std::string shape = "[00-00 00:00:00] ";
  // The length is checked first because the loop indexes the line up to the shape's 17 characters.
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

// Captures the log in memory for one test. The log stream is set before the test body and detached
// after it, so the tests read the lines through loggedLines alone.
class KernelLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    simkernel::reset();
    // The stream owns a growing buffer and stores its address and size in text_ and length_ when
    // it is flushed or closed.
    capture_ = open_memstream(&text_, &length_);
    setLogStreamForTesting(capture_);
  }
  void TearDown() override {
    // The order matters: the logger lets go of the stream before it is closed, and the buffer is
    // freed last because closing still updates it.
    setLogStreamForTesting(nullptr);
    fclose(capture_);
    free(text_);
  }

  // The lines logged since the last call, each checked for its timestamp and given without it.
  std::vector<std::string> loggedLines() {
    // Without the flush, text_ and length_ may be stale. The buffer can also move as it grows, so
    // the start is worked out again from text_ plus an offset.
    fflush(capture_);
    std::vector<std::string> lines;
    std::istringstream text(std::string(text_ + consumed_, length_ - consumed_));
    consumed_ = length_;
    for (std::string line; std::getline(text, line);) {
      EXPECT_TRUE(hasTimestamp(line)) << line;
      // 17 is the length of the timestamp with its trailing space, the same shape hasTimestamp
      // checks.
      lines.push_back(line.substr(17));
    }
    return lines;
  }

 private:
  FILE *capture_ = nullptr;
  char *text_ = nullptr;
  size_t length_ = 0;
  // Offset in the buffer up to which lines were already handed out; it makes a second loggedLines
  // call return just the newer ones.
  size_t consumed_ = 0;
};

struct Entry {
  int32_t pid;
  int32_t priority;
};

// Builds the raw bytes of a priority list: whole records for the entries, then optionally the
// first partialBytes of one more. partialBytes must not exceed the record size, since the bytes
// are copied straight from one record.
std::vector<uint8_t> listBytes(const std::vector<Entry> &entries, std::optional<Entry> partial = {},
                               size_t partialBytes = 0) {
  std::vector<uint8_t> bytes;
  auto append = [&](const Entry &entry, size_t count) {
    // Zeroed first, so the fields other than pid and priority have a known value in the list.
    memorystatus_priority_entry_t record{};
    record.pid = entry.pid;
    record.priority = entry.priority;
    const auto *raw = reinterpret_cast<const uint8_t *>(&record);
    bytes.insert(bytes.end(), raw, raw + count);
  };
  for (const Entry &entry : entries) append(entry, sizeof(memorystatus_priority_entry_t));
  if (partial) append(*partial, partialBytes);
  return bytes;
}

// One outcome of verifyJetsamPriority: what the list says, what the set call returned and which
// band was wanted, with the log lines these must produce in order.
struct VerdictCase {
  const char *name;
  std::optional<int32_t> bandInList;  // none: the process is not in the list
  int32_t setResult;
  int32_t expected;
  std::vector<std::string> lines;
};

class VerdictLines : public KernelLayer, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(VerdictLines, VerdictLinesCoverEveryOutcome) {
  const VerdictCase &c = GetParam();
  if (c.bandInList) simkernel::addProcess(kPid, {.band = *c.bandInList});
  // A neighbour in band 5 exists in all cases, so a walk that ignored the pid would report 5
  // instead of the expected line.
  simkernel::addProcess(7, {.band = 5});
  // The set result is passed in rather than produced by a real set, which allows pairs such as a
  // failed set with the wanted band in place.
  verifyJetsamPriority(kPid, c.setResult, c.expected);
  EXPECT_EQ(loggedLines(), c.lines);
}

// The set result decides the verdict just when the process is missing from the list. Once a band
// is read, it is compared with the wanted one: 18 against 180 is an override, and 30 against 30 is
// a success even though the set returned -1. A wanted value of kUnknownJetsam means the system
// chooses, so 100 is reported as its choice.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, VerdictLines,
    ::testing::Values(
        VerdictCase{"missing after an accepted set", std::nullopt, 0, 180,
                    {"[内存优先级] 未在内核优先级列表中找到 PID:42", "[内核] ：调用成功但状态丢失"}},
        VerdictCase{"missing after a refused set", std::nullopt, -1, 180,
                    {"[内存优先级] 未在内核优先级列表中找到 PID:42", "[内核] ：失败"}},
        VerdictCase{"handed back to the system", 100, 0, kUnknownJetsam,
                    {"[内存优先级] 为:100", "[内核] ：系统接管并分配真实优先级为 100"}},
        VerdictCase{"as asked", 180, 0, 180, {"[内存优先级] 为:180", "[内核] ：成功"}},
        VerdictCase{"overridden", 18, 0, 180, {"[内存优先级] 为:18", "[内核] ：已被系统覆盖 (设置:180 实际:18)"}},
        VerdictCase{"as asked although the set failed", 30, -1, 30, {"[内存优先级] 为:30", "[内核] ：成功"}}),
    [](const auto &info) { return test_support::caseName(info.param.name); });

TEST_F(KernelLayer, ProcessEndingRightAfterTheSetIsReportedAsLostState) {
  simkernel::addProcess(kPid);
  // The process disappears just before the list is answered, which makes the race between set and
  // check repeatable.
  simkernel::setBeforeCallHook([](const simkernel::Call &call) {
    if (call.command == MEMORYSTATUS_CMD_GET_PRIORITY_LIST) simkernel::removeProcess(kPid);
  });
  int result = setPriorityProperties(kPid, 180, MEMORYSTATUS_SET_PRIORITY_ASSERTION);
  ASSERT_EQ(result, 0);
  verifyJetsamPriority(kPid, result, 180);
  EXPECT_EQ(loggedLines(), (std::vector<std::string>{"[内存优先级] 未在内核优先级列表中找到 PID:42",
                                                      "[内核] ：调用成功但状态丢失"}));
}

TEST_F(KernelLayer, ListWalkUsesWholeEntriesAndTheFirstMatch) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int32_t expected;
  };
  // The partial records of 20 and 10 bytes already contain the pid and priority, so a walk that
  // did not require whole records would wrongly report 77 in the third case. Different bands for
  // the duplicate pid show which entry was taken.
  const std::vector<Case> cases = {
      {"found among others", listBytes({{7, 10}, {kPid, 77}, {9, 30}}), 77},
      {"first of two entries for the pid", listBytes({{kPid, 10}, {kPid, 20}}), 10},
      {"trailing partial entry ignored", listBytes({{7, 10}}, Entry{kPid, 77}, 20), kUnknownJetsam},
      {"match before a trailing partial entry", listBytes({{kPid, 77}}, Entry{kPid, 99}, 10), 77},
      {"less than one entry", listBytes({}, Entry{kPid, 77}, 23), kUnknownJetsam},
      {"empty list", {}, kUnknownJetsam},
      {"pid absent", listBytes({{7, 10}, {9, 30}}), kUnknownJetsam},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    simkernel::setPriorityListBytes(c.bytes);
    EXPECT_EQ(getActualJetsam(kPid), c.expected);
  }
}

TEST_F(KernelLayer, UnreadableListGivesUnknown) {
  // The process is present with band 100, so an unknown result can come just from the failed read
  // and not from a missing entry.
  simkernel::addProcess(kPid, {.band = 100});
  simkernel::setPriorityListUnreadable(true);
  EXPECT_EQ(getActualJetsam(kPid), kUnknownJetsam);
  simkernel::setPriorityListUnreadable(false);
  simkernel::failCommand(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, EPERM);
  EXPECT_EQ(getActualJetsam(kPid), kUnknownJetsam);
}

// The list is asked for the one process: a whole list would walk every process on the system.
TEST_F(KernelLayer, EveryCallReadsAFreshListOfTheOneProcess) {
  simkernel::addProcess(7, {.band = 5});
  simkernel::addProcess(kPid, {.band = 30});
  EXPECT_EQ(getActualJetsam(kPid), 30);
  // The list now reports 160 for the same process; a remembered first answer would still give 30.
  simkernel::overrideBandReadback(kPid, 160);
  EXPECT_EQ(getActualJetsam(kPid), 160);
  std::vector<simkernel::Call> calls = simkernel::calls();
  // One read takes two list requests, so the two reads above make 4.
  ASSERT_EQ(calls.size(), 4u);
  for (const simkernel::Call &call : calls) {
    EXPECT_EQ(call.command, static_cast<uint32_t>(MEMORYSTATUS_CMD_GET_PRIORITY_LIST));
    EXPECT_EQ(call.pid, kPid);
    EXPECT_EQ(call.flags, 0u);
  }
}

// Runs the wrappers one at a time and compares the single recorded request with the expected
// command, flags and value. Choosing band 180 carries flag 1, while handing the priority back is
// band 0 with flags 0.
TEST_F(KernelLayer, EachOperationIsOneRequest) {
  struct Case {
    const char *name;
    std::function<void()> run;
    uint32_t command;
    uint32_t flags;
    int64_t value;
  };
  const std::vector<Case> cases = {
      {"chosen priority", [] { setPriorityProperties(kPid, 180, MEMORYSTATUS_SET_PRIORITY_ASSERTION); },
       MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES, 1, 180},
      {"priority handed back", [] { setPriorityProperties(kPid, 0, 0); }, MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES, 0, 0},
      {"set limits", [] { setMemlimitProperties(kPid, {500, 1, 300, 1}); }, MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, 0, 0},
      {"get limits", [] { getMemlimitProperties(kPid); }, MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES, 0, 0},
      {"elevated on", [] { setElevatedInactiveJetsamPriority(kPid, true); },
       MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE, 0, 0},
      {"elevated off", [] { setElevatedInactiveJetsamPriority(kPid, false); },
       MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_DISABLE, 0, 0},
      {"unmanaged", [] { setProcessIsManaged(kPid, false); }, MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, 0, 0},
      {"managed", [] { setProcessIsManaged(kPid, true); }, MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, 0, 1},
      {"read managed", [] { getProcessIsManaged(kPid); }, MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, 0, 0},
      {"not freezable", [] { setProcessIsFreezable(kPid, false); }, MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE, 0, 0},
      {"freezable", [] { setProcessIsFreezable(kPid, true); }, MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE, 0, 1},
  };
  simkernel::addProcess(kPid);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the calls of the previous case, so the count of 1 belongs to this operation.
    simkernel::clearCalls();
    c.run();
    std::vector<simkernel::Call> calls = simkernel::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "memorystatus_control");
    EXPECT_EQ(calls[0].command, c.command);
    EXPECT_EQ(calls[0].pid, kPid);
    EXPECT_EQ(calls[0].flags, c.flags);
    EXPECT_EQ(calls[0].value, c.value);
  }
}

TEST_F(KernelLayer, ResultsAreTheKernelsOwn) {
  simkernel::addProcess(kPid);
  simkernel::refuseBand(180, EPERM);
  // Cleared so that the EPERM checked below must come from this call.
  errno = 0;
  EXPECT_EQ(setPriorityProperties(kPid, 180, MEMORYSTATUS_SET_PRIORITY_ASSERTION), -1);
  EXPECT_EQ(errno, EPERM);

  EXPECT_EQ(setProcessIsManaged(kPid, false), 0);
  EXPECT_EQ(getProcessIsManaged(kPid), 0);
  // No process has pid 43, so the -1 of a failed read stays distinct from the 0 of an unmanaged
  // process.
  EXPECT_EQ(getProcessIsManaged(kPid + 1), -1);

  // The active and inactive limits differ (500 and 300), so swapped fields would show up in the
  // read below.
  ASSERT_EQ(setMemlimitProperties(kPid, {500, MEMORYSTATUS_MEMLIMIT_ATTR_FATAL, 300, MEMORYSTATUS_MEMLIMIT_ATTR_FATAL}), 0);
  memorystatus_memlimit_properties_t limits = getMemlimitProperties(kPid);
  EXPECT_EQ(limits.memlimit_active, 500);
  EXPECT_EQ(limits.memlimit_active_attr, 1u);
  EXPECT_EQ(limits.memlimit_inactive, 300);
  EXPECT_EQ(limits.memlimit_inactive_attr, 1u);
}

TEST_F(KernelLayer, FailedLimitReadGivesZeros) {
  // Seeded with limits other than zero, so the zeros below come from the failed read and not from
  // the process's own settings.
  simkernel::addProcess(kPid, {.memlimitActive = 500, .memlimitActiveAttr = 1, .memlimitInactive = 300});
  simkernel::failCommand(MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES, EPERM);
  memorystatus_memlimit_properties_t limits = getMemlimitProperties(kPid);
  EXPECT_EQ(limits.memlimit_active, 0);
  EXPECT_EQ(limits.memlimit_active_attr, 0u);
  EXPECT_EQ(limits.memlimit_inactive, 0);
  EXPECT_EQ(limits.memlimit_inactive_attr, 0u);
}

}  // namespace
