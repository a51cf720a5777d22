// What the daemon may rely on from either kernel backend, written once. The simulated kernel's
// suite and the Linux backend's suite each instantiate it with a Backend:
//
//   struct Backend {
//     Backend();                          // a kernel in its starting state for one test
//     class Process { pid_t pid() const; };  // a live process, gone with the object
//     static constexpr int32_t kHandedBackBand;  // what a process handed back (flags 0) reads as
//     static void expectBandStored(pid_t pid, int32_t band);  // where the backend keeps a band
//   };
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "darwin_priority.h"
#include "memorystatus.h"

namespace kernel_contract {

// Buffer lengths and return values of the priority list are in bytes, so this converts between
// them and entries.
constexpr size_t kEntrySize = sizeof(memorystatus_priority_entry_t);

// The default flag sets the band as an assertion; flags 0 hand the process back to the system's
// default.
inline int setBand(pid_t pid, int32_t band, uint32_t flags = MEMORYSTATUS_SET_PRIORITY_ASSERTION) {
  memorystatus_priority_properties_t properties{};
  properties.priority = band;
  return memorystatus_control(MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES, pid, flags, &properties, sizeof properties);
}

// The whole list (pid 0) or one process's entry, read with room to spare.
inline std::vector<memorystatus_priority_entry_t> priorityList(pid_t pid = 0) {
  // A null buffer of length 0 asks for the size in bytes.
  int needed = memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, pid, 0, nullptr, 0);
  EXPECT_GT(needed, 0);
  EXPECT_EQ(needed % kEntrySize, 0u);
  // Processes may start between the two calls, so there is room for ten more entries. The max
  // keeps a failed size query of -1 from turning into a huge unsigned count.
  std::vector<memorystatus_priority_entry_t> entries(static_cast<size_t>(std::max(needed, 0)) / kEntrySize + 10);
  int filled = memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, pid, 0, entries.data(), entries.size() * kEntrySize);
  EXPECT_EQ(filled % kEntrySize, 0u);
  // Trims the spare room, so callers do not see zeroed entries that would look like pid 0. A
  // failed read gives an empty list.
  entries.resize(filled > 0 ? static_cast<size_t>(filled) / kEntrySize : 0);
  return entries;
}

// Searches the whole list and does not ask for the one pid, so a test can compare the two ways of
// reading.
inline std::optional<memorystatus_priority_entry_t> listed(pid_t pid) {
  for (const memorystatus_priority_entry_t &entry : priorityList()) {
    if (entry.pid == pid) return entry;
  }
  return std::nullopt;
}

// The typed suite runs once for each backend that instantiates it. A backend reaches a test in two
// ways: as the fixture's member, and as TypeParam for its constants and static checks.
template <typename Backend>
class KernelContract : public ::testing::Test {
 protected:
  using Process = typename Backend::Process;
  // Built for its effect: it puts the kernel in its starting state before the test body creates a
  // process, and outlives the processes made there.
  Backend backend;
};

// Declares the suite without choosing backends; a suite that includes this header names its own
// when it instantiates the tests.
TYPED_TEST_SUITE_P(KernelContract);

// One process goes through the steps in order. The hand-back comes last, after an assertion was in
// force, so it has something to undo.
TYPED_TEST_P(KernelContract, BandsAtOrBelowForegroundRoundTripThroughThePriorityList) {
  typename TestFixture::Process process;
  const pid_t pid = process.pid();
  const struct {
    int32_t band;
    uint32_t flags;
    int32_t readBack;
  } steps[] = {
      {30, 1, 30}, {0, 1, 0}, {100, 1, 100}, {-2, 1, 0},  // the idle head is the idle band
      {0, 0, TypeParam::kHandedBackBand},                  // handed back: the system's default
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(::testing::Message() << "band " << step.band << " flags " << step.flags);
    ASSERT_EQ(setBand(pid, step.band, step.flags), 0) << strerror(errno);
    // The band is checked in three places: where the backend keeps it, in the whole list, and in
    // the list of this one process.
    TypeParam::expectBandStored(pid, step.readBack);
    std::optional<memorystatus_priority_entry_t> entry = listed(pid);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->priority, step.readBack);
    std::vector<memorystatus_priority_entry_t> alone = priorityList(pid);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].priority, step.readBack);
  }
}

// A band of 30 is set first, so a refused call that still wrote something, or reset the band to a
// default, would be seen at the end.
TYPED_TEST_P(KernelContract, BandsOutsideTheRangeAreEinvalAndChangeNothing) {
  typename TestFixture::Process process;
  ASSERT_EQ(setBand(process.pid(), 30), 0);
  // 211 and -3 lie just outside the valid range of -2 to 210.
  for (int32_t band : {999, 211, -3}) {
    SCOPED_TRACE(band);
    // A successful call need not clear errno, so a leftover value could pass for this call's
    // error.
    errno = 0;
    EXPECT_EQ(setBand(process.pid(), band), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  TypeParam::expectBandStored(process.pid(), 30);
}

TYPED_TEST_P(KernelContract, PriorityListGivesWholeEntriesOnly) {
  typename TestFixture::Process process;
  // Two live processes make sure that there are two entries to fill the buffer with.
  typename TestFixture::Process other;
  EXPECT_TRUE(listed(process.pid()).has_value());
  EXPECT_TRUE(listed(other.pid()).has_value());

  // The length passed has room for two entries and 10 bytes. The answer must be two entries
  // exactly, with no part of a third. The array itself is larger than that length.
  memorystatus_priority_entry_t room[3];
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, room, 2 * kEntrySize + 10),
            static_cast<int>(2 * kEntrySize));
  errno = 0;
  // Too small for a single entry is an error, not a success with 0 bytes.
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, room, kEntrySize - 1), -1);
  EXPECT_EQ(errno, EINVAL);
}

TYPED_TEST_P(KernelContract, RecordedStatesRoundTripPerProcess) {
  typename TestFixture::Process process;
  // Left untouched, so a state stored for the wrong process, or for all at once, shows up in the
  // checks on it below.
  typename TestFixture::Process other;
  const pid_t pid = process.pid();
  // The states travel as a four-byte record; an eight-byte one is refused in the last test.
  int32_t off = 0;
  // A process starts out managed, so the later 0 must come from the call that switches it off.
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, pid, 0, nullptr, 0), 1);
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, pid, 0, &off, sizeof off), 0);
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE, pid, 0, &off, sizeof off), 0);
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE, pid, 0, nullptr, 0), 0);
  ASSERT_EQ(darwin::setpriority(PRIO_DARWIN_ROLE, pid, PRIO_DARWIN_ROLE_UI_FOCAL), 0);

  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, pid, 0, nullptr, 0), 0);
  EXPECT_EQ(darwin::getpriority(PRIO_DARWIN_ROLE, pid), PRIO_DARWIN_ROLE_UI_FOCAL);
  // Equality, not a bit test: switching off managed and freezable must clear their bits and leave
  // the elevated one alone.
  EXPECT_EQ(listed(pid)->state, static_cast<uint32_t>(MEMORYSTATUS_STATE_ELEVATED_INACTIVE));

  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, other.pid(), 0, nullptr, 0), 1);
  EXPECT_EQ(darwin::getpriority(PRIO_DARWIN_ROLE, other.pid()), PRIO_DARWIN_ROLE_DEFAULT);
  // The starting state has both bits set, and the other process must still show it.
  EXPECT_EQ(listed(other.pid())->state, static_cast<uint32_t>(MEMORYSTATUS_STATE_MANAGED | MEMORYSTATUS_STATE_FREEZABLE));

  int32_t on = 1;
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, pid, 0, &on, sizeof on), 0);
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, pid, 0, nullptr, 0), 1);
}

// The pid is taken from a process that ends with the inner block. Reads and writes must both
// report ESRCH, and must neither answer with a default nor record something for a pid that is
// gone.
TYPED_TEST_P(KernelContract, GonePidIsEsrchForEveryCall) {
  pid_t gone;
  {
    typename TestFixture::Process process;
    gone = process.pid();
  }
  // These records have the right size, so the missing process is the one thing wrong with the
  // calls.
  memorystatus_priority_properties_t priority{};
  memorystatus_memlimit_properties_t limits{100, 1, 50, 1};
  int32_t state = 1;
  // The commands are bare numbers here, with the label beside them saying which is meant: 2 sets
  // the priority record, 7 the limits.
  const struct {
    const char *name;
    std::function<int()> call;
  } calls[] = {
      {"set priority", [&] { return memorystatus_control(2, gone, 1, &priority, sizeof priority); }},
      {"set limits", [&] { return memorystatus_control(7, gone, 0, &limits, sizeof limits); }},
      {"get limits", [&] { return memorystatus_control(8, gone, 0, &limits, sizeof limits); }},
      {"elevated on", [&] { return memorystatus_control(14, gone, 0, nullptr, 0); }},
      {"elevated off", [&] { return memorystatus_control(15, gone, 0, nullptr, 0); }},
      {"set managed", [&] { return memorystatus_control(16, gone, 0, &state, sizeof state); }},
      {"get managed", [&] { return memorystatus_control(17, gone, 0, nullptr, 0); }},
      {"set freezable", [&] { return memorystatus_control(18, gone, 0, &state, sizeof state); }},
      {"list of one", [&] { return memorystatus_control(1, gone, 0, nullptr, 0); }},
      {"nice read", [&] { return darwin::getpriority(PRIO_PROCESS, gone); }},
      {"nice set", [&] { return darwin::setpriority(PRIO_PROCESS, gone, 5); }},
      {"role read", [&] { return darwin::getpriority(PRIO_DARWIN_ROLE, gone); }},
      {"role set", [&] { return darwin::setpriority(PRIO_DARWIN_ROLE, gone, 1); }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.name);
    errno = 0;
    // getpriority can also return -1 as a real nice value, so the errno check is what proves the
    // failure.
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

// A record of the wrong size is refused before the pid is looked at.
TYPED_TEST_P(KernelContract, MisshapenRecordsAndUnknownCommandsAreEinval) {
  // The process is alive, so the error can come only from the record or the command.
  typename TestFixture::Process process;
  const pid_t pid = process.pid();
  memorystatus_priority_properties_t priority{};
  // Doubles as the oversized buffer for the state call, which is told that 8 bytes are there.
  memorystatus_memlimit_properties_t limits{};
  const struct {
    const char *name;
    std::function<int()> call;
  } calls[] = {
      {"short priority record", [&] { return memorystatus_control(2, pid, 1, &priority, 8); }},
      {"no limits record", [&] { return memorystatus_control(7, pid, 0, nullptr, 16); }},
      {"state in 8 bytes", [&] { return memorystatus_control(16, pid, 0, &limits, 8); }},
      {"unknown command", [&] { return memorystatus_control(99, pid, 0, nullptr, 0); }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(errno, EINVAL);
  }
}

// A test added above must be named here as well, or gtest stops the run with an error about the
// unregistered test.
REGISTER_TYPED_TEST_SUITE_P(KernelContract, BandsAtOrBelowForegroundRoundTripThroughThePriorityList,
                            BandsOutsideTheRangeAreEinvalAndChangeNothing, PriorityListGivesWholeEntriesOnly,
                            RecordedStatesRoundTripPerProcess, GonePidIsEsrchForEveryCall,
                            MisshapenRecordsAndUnknownCommandsAreEinval);

}  // namespace kernel_contract
