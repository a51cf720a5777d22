// The simulated kernel as the daemon's tests rely on it: the contract it shares with the Linux
// backend, bands and their knobs, the recorded calls and the list, memory cgroups and their homes,
// and calls from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "darwin_priority.h"
#include "kernel_contract.h"
#include "memorystatus.h"
#include "sim_kernel.h"

namespace {

using kernel_contract::priorityList;
using kernel_contract::setBand;

// The band, list and recording tests below use this one pid; reset() between tests clears whatever
// they did to it.
constexpr pid_t kPid = 42;

// The value travels by address as the call's buffer while the flags argument stays 0. The raw
// result comes back, so a caller checks -1 together with errno.
int setState(uint32_t command, pid_t pid, int32_t value) {
  return memorystatus_control(command, pid, 0, &value, sizeof value);
}

// Plugs the model into the typed contract suite shared with the Linux backend. The model is
// reached through free functions and outlives any one object, so it is reset at both ends to keep
// one test's state from the next.
struct SimulatedKernel {
  SimulatedKernel() { simkernel::reset(); }
  ~SimulatedKernel() { simkernel::reset(); }

  // A process of the model under a pid of its own; removed from the model when the object goes.
  class Process {
   public:
    // The counter starts at 1000 and is not rewound by reset(), so two Process objects in one run
    // do not share a pid, even across tests.
    Process() : pid_(next()++) { simkernel::addProcess(pid_); }
    ~Process() { simkernel::removeProcess(pid_); }
    pid_t pid() const { return pid_; }

   private:
    static pid_t &next() {
      static pid_t pid = 1000;
      return pid;
    }
    pid_t pid_;
  };

  static constexpr int32_t kHandedBackBand = 0;  // the model's default system band
  // Reads the model directly instead of going through the list call. The pid must still be in the
  // model, since the result is dereferenced unchecked.
  static void expectBandStored(pid_t pid, int32_t band) { EXPECT_EQ(simkernel::process(pid)->band, band); }
};

}  // namespace

// The suite's own names live in its namespace.
namespace kernel_contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, KernelContract, ::SimulatedKernel);
}  // namespace kernel_contract

namespace {

// Knobs, hooks and recorded calls belong to the whole process, so a test that left one set would
// change the tests after it without this reset.
class SimKernel : public ::testing::Test {
 protected:
  void SetUp() override { simkernel::reset(); }
  void TearDown() override { simkernel::reset(); }
};

// One row of the band table. The knobs run after the process is added at band 7 and before the
// call, and a refused row therefore expects bandAfter 7 and asserted false.
struct BandCase {
  const char *name;
  std::function<void()> knobs;
  int32_t band;
  uint32_t flags;
  int error;  // 0: accepted
  int32_t bandAfter;
  bool asserted;
};

class SimKernelBands : public SimKernel, public ::testing::WithParamInterface<BandCase> {};

// Band 7 is requested by no row, so a refused call that still stored something would show. errno
// is cleared first because accepted rows also check that it stays 0.
TEST_P(SimKernelBands, BandsFollowCeilingRefusalsAndHandBack) {
  const BandCase &c = GetParam();
  simkernel::addProcess(kPid, {.band = 7});
  c.knobs();
  errno = 0;
  int result = setBand(kPid, c.band, c.flags);
  EXPECT_EQ(result, c.error == 0 ? 0 : -1);
  EXPECT_EQ(errno, c.error);
  EXPECT_EQ(simkernel::process(kPid)->band, c.bandAfter);
  EXPECT_EQ(simkernel::process(kPid)->bandAsserted, c.asserted);
}

// The ceiling rows work as a pair: with a ceiling of 21, band 180 fails with EINVAL while 18 is
// stored as 18. Refusing a band with error 0 lifts the refusal. In the last row flags 0 hands the
// band back, so the process lands on the system default of 40 and not on the 0 passed in.
INSTANTIATE_TEST_SUITE_P(
    Knobs, SimKernelBands,
    ::testing::Values(
        BandCase{"asserted", [] {}, 180, 1, 0, 180, true}, BandCase{"maximum", [] {}, 210, 1, 0, 210, true},
        BandCase{"above the maximum", [] {}, 999, 1, EINVAL, 7, false},
        BandCase{"below the idle head", [] {}, -3, 1, EINVAL, 7, false},
        BandCase{"idle head is idle", [] {}, -2, 1, 0, 0, true},
        BandCase{"older kernel's ceiling", [] { simkernel::setBandCeiling(21); }, 180, 1, EINVAL, 7, false},
        BandCase{"a tenth under the older ceiling", [] { simkernel::setBandCeiling(21); }, 18, 1, 0, 18, true},
        BandCase{"refused band", [] { simkernel::refuseBand(180, EPERM); }, 180, 1, EPERM, 7, false},
        BandCase{"refusal lifted", [] { simkernel::refuseBand(180, EPERM); simkernel::refuseBand(180, 0); }, 180, 1, 0, 180, true},
        BandCase{"handed back", [] { simkernel::setSystemDefaultBand(40); }, 0, 0, 0, 40, false}),
    [](const auto &info) { return test_support::caseName(info.param.name); });

// The calls as the model keeps them (what both backends answer is in the contract).
TEST_F(SimKernel, StatesRoundTripThroughCallsAndList) {
  simkernel::addProcess(kPid);
  // A process starts out managed (the next test relies on 1), so setting 0 is a change that can be
  // seen at the end.
  ASSERT_EQ(setState(MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, kPid, 0), 0);
  ASSERT_EQ(setState(MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE, kPid, 0), 0);
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE, kPid, 0, nullptr, 0), 0);
  ASSERT_EQ(darwin::setpriority(PRIO_PROCESS, kPid, 30), 0);
  memorystatus_memlimit_properties_t limits{512, MEMORYSTATUS_MEMLIMIT_ATTR_FATAL, -1, 0};
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, kPid, 0, &limits, sizeof limits), 0);

  EXPECT_EQ(darwin::getpriority(PRIO_PROCESS, kPid), 20);  // clamped as BSD does
  memorystatus_memlimit_properties_t read{};
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES, kPid, 0, &read, sizeof read), 0);
  // The inactive limit was set as -1 but reads back as 0, so a caller cannot compare what it wrote
  // with what it reads.
  EXPECT_EQ(read.memlimit_active, 512);
  EXPECT_EQ(read.memlimit_active_attr, 1u);
  EXPECT_EQ(read.memlimit_inactive, 0);

  std::vector<memorystatus_priority_entry_t> list = priorityList();
  ASSERT_EQ(list.size(), 1u);
  // The list entry carries the active limit. The state is compared whole, so clearing managed and
  // freezable must leave no other bit beside the elevated one.
  EXPECT_EQ(list[0].limit, 512);
  EXPECT_EQ(list[0].state, static_cast<uint32_t>(MEMORYSTATUS_STATE_ELEVATED_INACTIVE));

  simkernel::ProcessState state = *simkernel::process(kPid);
  EXPECT_EQ(state.managed, 0);
  EXPECT_EQ(state.freezable, 0);
  EXPECT_TRUE(state.elevatedInactive);
}

TEST_F(SimKernel, ReadbackOverridesAndFailuresWinOverTheModel) {
  // The stored values differ from every override below, so each read shows which of the two
  // answered.
  simkernel::addProcess(kPid, {.band = 100, .memlimitActive = 500, .nice = 0});
  simkernel::overrideBandReadback(kPid, 18);
  simkernel::overrideNiceReadback(kPid, -1);
  simkernel::overrideMemlimitReadback(kPid, 2048, 0);
  EXPECT_EQ(priorityList().at(0).priority, 18);
  // getpriority may return -1 as a valid nice value, so only an errno cleared beforehand tells
  // success from failure.
  errno = 0;
  EXPECT_EQ(darwin::getpriority(PRIO_PROCESS, kPid), -1);
  EXPECT_EQ(errno, 0);  // a real -1, not a failure
  memorystatus_memlimit_properties_t read{};
  memorystatus_control(MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES, kPid, 0, &read, sizeof read);
  EXPECT_EQ(read.memlimit_active, 2048);

  // The nice override of -1 is still in force here. The forced failure must win over it, and since
  // both return -1, only errno shows that it did.
  simkernel::failGetpriority(EPERM);
  simkernel::failSetpriority(EACCES);
  simkernel::failCommand(MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, EPERM);
  errno = 0;
  EXPECT_EQ(darwin::getpriority(PRIO_PROCESS, kPid), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(darwin::setpriority(PRIO_PROCESS, kPid, 5), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(setState(MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, kPid, 0), -1);
  EXPECT_EQ(errno, EPERM);
  // A forced failure must not change the model: nice stays 0 and not 5, managed stays 1 and not 0.
  EXPECT_EQ(simkernel::process(kPid)->nice, 0);
  EXPECT_EQ(simkernel::process(kPid)->managed, 1);
}

TEST_F(SimKernel, ListGivesWholeEntriesOrTheRawBytesSet) {
  // Added out of order on purpose: in insertion order pid 1 would sit at index 1, where the check
  // below expects pid 2 with band 20.
  for (pid_t pid : {3, 1, 2}) simkernel::addProcess(pid, {.band = pid * 10});
  const size_t entry = sizeof(memorystatus_priority_entry_t);
  // A null buffer of size 0 asks how many bytes the whole list needs.
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, nullptr, 0), static_cast<int>(3 * entry));
  memorystatus_priority_entry_t entries[3]{};
  // Room for two and a half entries yields two: the answer is in bytes and is cut down to whole
  // entries.
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, entries, 2 * entry + entry / 2),
            static_cast<int>(2 * entry));
  EXPECT_EQ(entries[1].pid, 2);
  EXPECT_EQ(entries[1].priority, 20);
  errno = 0;
  // One byte short of a single entry is an error, not an empty list.
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, entries, entry - 1), -1);
  EXPECT_EQ(errno, EINVAL);

  std::vector<uint8_t> raw(30, 0xAB);
  // Raw bytes replace the list as they are, without rounding to whole entries, so both the size
  // query and the read answer 30. This lets a test feed a reader a malformed list.
  simkernel::setPriorityListBytes(raw);
  uint8_t copy[64]{};
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, nullptr, 0), 30);
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, copy, sizeof copy), 30);
  EXPECT_EQ(memcmp(copy, raw.data(), raw.size()), 0);

  // Even the size query fails now, and the raw bytes set above do not get in the way.
  simkernel::setPriorityListUnreadable(true);
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, nullptr, 0), -1);
}

TEST_F(SimKernel, CallsAreRecordedBeforeTheHookAndServedAfterIt) {
  simkernel::addProcess(kPid);
  // Decides what pid 0 means to setpriority and what darwin::getpid returns.
  simkernel::setSelfPid(kPid);
  // The hook takes the process away inside the very call that needs it, as if it had exited just
  // before the kernel served it.
  simkernel::setBeforeCallHook([](const simkernel::Call &call) {
    if (call.command == MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED) simkernel::removeProcess(kPid);
  });
  EXPECT_EQ(setBand(kPid, 180), 0);
  EXPECT_EQ(darwin::setpriority(PRIO_PROCESS, 0, -20), 0);  // 0 is the caller itself
  errno = 0;
  // The call was recorded, then the hook removed the process, then serving found nobody: hence
  // ESRCH here and yet three recorded calls below.
  EXPECT_EQ(setState(MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, kPid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  std::vector<simkernel::Call> calls = simkernel::calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].call, "memorystatus_control");
  EXPECT_EQ(calls[0].command, static_cast<uint32_t>(MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES));
  // setBand was called without flags, so its default of 1 must be what reaches the kernel.
  EXPECT_EQ(calls[0].flags, 1u);
  EXPECT_EQ(calls[0].value, 180);
  EXPECT_EQ(calls[1].call, "setpriority");
  EXPECT_EQ(calls[1].command, static_cast<uint32_t>(PRIO_PROCESS));
  EXPECT_EQ(calls[1].value, -20);
  EXPECT_EQ(calls[2].value, 0);
  EXPECT_EQ(darwin::getpid(), kPid);
}

// Marks a limit as fatal only when it is positive: 64 and 0 are sent as {64, 1, 0, 0}. Two zeros
// hand the process back.
int setLimits(pid_t pid, int32_t active, int32_t inactive) {
  memorystatus_memlimit_properties_t limits{active, active > 0 ? 1u : 0u, inactive, inactive > 0 ? 1u : 0u};
  return memorystatus_control(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, pid, 0, &limits, sizeof limits);
}

std::string cgroupOf(pid_t pid) { return simkernel::process(pid)->memoryCgroup; }

// The home call's answer, or "errno N".
std::string homeOf(pid_t pid) {
  char home[256];
  if (memorystatus_memory_cgroup_home(pid, home, sizeof home) != 0) return "errno " + std::to_string(errno);
  return home;
}

TEST_F(SimKernel, MemoryCgroupsMoveProcessesAndRememberWhereTheyCameFrom) {
  constexpr pid_t kTarget = 10, kChild = 11, kOther = 20, kOtherChild = 21;
  // The name depends on the pid alone here, as the process is not in the model yet.
  const std::string own = simkernel::ourMemoryCgroupFor(kTarget);
  simkernel::addProcess(kTarget, simkernel::ProcessState{.memoryCgroup = "/app.slice"});
  simkernel::addProcess(kOther, simkernel::ProcessState{.memoryCgroup = "/other.slice"});
  // Zero limits on a process that was never placed move nothing and leave no home to ask for.
  EXPECT_EQ(setLimits(kTarget, 0, 0), 0);
  EXPECT_EQ(cgroupOf(kTarget), "/app.slice");
  EXPECT_EQ(homeOf(kTarget), "errno " + std::to_string(ENOENT));

  ASSERT_EQ(setLimits(kTarget, 64, 0), 0);
  EXPECT_EQ(cgroupOf(kTarget), own);
  EXPECT_EQ(homeOf(kTarget), "/app.slice");
  // Put into the target's cgroup by hand, as a forked child would inherit it. It has no limits of
  // its own, yet its home is known because the home belongs to the cgroup.
  simkernel::addProcess(kChild, simkernel::ProcessState{.memoryCgroup = own});
  EXPECT_EQ(homeOf(kChild), "/app.slice");
  // Lifting the target's limits empties the whole cgroup, so the child goes home with it.
  ASSERT_EQ(setLimits(kTarget, 0, 0), 0);
  EXPECT_EQ(cgroupOf(kTarget), "/app.slice");
  EXPECT_EQ(cgroupOf(kChild), "/app.slice");

  // A restarted daemon's layer holds no cgroup until told its home; without one, processes go to
  // the root.
  ASSERT_EQ(setLimits(kTarget, 64, 0), 0);
  // An inactive limit alone is enough to be placed in a cgroup.
  ASSERT_EQ(setLimits(kOther, 0, 32), 0);
  simkernel::addProcess(kOtherChild, simkernel::ProcessState{.memoryCgroup = simkernel::ourMemoryCgroupFor(kOther)});
  // Drops the layer's memory of homes but leaves the processes where they are. The home then reads
  // as the root, and a release returns 0 and moves nobody.
  simkernel::forgetCgroups();
  EXPECT_EQ(homeOf(kTarget), "/");
  EXPECT_EQ(memorystatus_release_memory_cgroups(), 0);
  EXPECT_EQ(cgroupOf(kTarget), own);
  const uint64_t startTime = simkernel::process(kTarget)->startTime;
  // Pid and start time are right here, so the EINVAL is about the home path itself.
  EXPECT_EQ(memorystatus_adopt_memory_cgroup_home(kTarget, startTime, "/vantrell/x"), -1);
  EXPECT_EQ(errno, EINVAL);
  // The start time tells a process from a later one that reuses its pid. One off is enough for
  // ENOENT.
  EXPECT_EQ(memorystatus_adopt_memory_cgroup_home(kTarget, startTime + 1, "/app.slice"), -1);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(memorystatus_adopt_memory_cgroup_home(kTarget, startTime, "/app.slice"), 0);
  EXPECT_EQ(homeOf(kTarget), "/app.slice");

  // The child stays behind in the cgroup of a process that is gone. Only that cgroup is released;
  // its home was never adopted, so the child ends at the root, while the living target keeps its
  // place.
  simkernel::removeProcess(kOther);
  EXPECT_EQ(memorystatus_release_gone_memory_cgroups(), 1);
  EXPECT_EQ(cgroupOf(kOtherChild), "/");
  EXPECT_EQ(cgroupOf(kTarget), own);
  // Returns 1 where the same call returned 0 before the adoption, and the target goes back to its
  // adopted home.
  EXPECT_EQ(memorystatus_release_memory_cgroups(), 1);
  EXPECT_EQ(cgroupOf(kTarget), "/app.slice");

  simkernel::failMemoryCgroupCalls(EIO);
  EXPECT_EQ(memorystatus_release_memory_cgroups(), -1);
  EXPECT_EQ(errno, EIO);
  std::vector<std::string> names;
  // Refused and failed calls are recorded too: of the three adoptions two were refused, and the
  // third release is the one that failed with EIO.
  for (const simkernel::Call &call : simkernel::calls()) {
    if (call.call != "memorystatus_control") names.push_back(call.call);
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "memorystatus_adopt_memory_cgroup_home"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "memorystatus_release_gone_memory_cgroups"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "memorystatus_release_memory_cgroups"), 3);
}

// The daemon calls the kernel from two queues; run under ThreadSanitizer too.
TEST_F(SimKernel, CallsFromSeveralThreadsAreAllServedAndRecorded) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  for (pid_t pid = 1; pid <= kThreads; ++pid) simkernel::addProcess(pid);
  // An empty hook, so that calling the hook is also exercised by several threads at once.
  simkernel::setBeforeCallHook([](const simkernel::Call &) {});
  std::vector<std::thread> threads;
  for (pid_t pid = 1; pid <= kThreads; ++pid) {
    // The pid is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([pid] {
      for (int round = 0; round < kRounds; ++round) {
        setBand(pid, round % 200);
        priorityList();
        darwin::setpriority(PRIO_PROCESS, pid, round % 20);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  // Each round makes four calls: one for the band, two inside priorityList and one setpriority.
  // That gives 4 * 200 * 4 = 3200, and a lost record would make it fewer.
  EXPECT_EQ(simkernel::calls().size(), static_cast<size_t>(kThreads * kRounds * 4));
  // Each thread writes only its own pid, so its last round decides: 199 % 200 = 199, whatever the
  // interleaving.
  for (pid_t pid = 1; pid <= kThreads; ++pid) EXPECT_EQ(simkernel::process(pid)->band, (kRounds - 1) % 200);
}

}  // namespace
