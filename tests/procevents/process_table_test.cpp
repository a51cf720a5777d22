// The process table that process events keep (simulated events, real processes): what it gives
// a target is what a scan gives, after lost events and when a pid is reused unheard, and the
// patrol's comparison with a scan finds the table out when it is wrong.
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "daemon_fixture.h"
#include "patrol.h"
#include "process_events.h"
#include "process_snapshot.h"
#include "sim_kernel.h"
#include "sim_procevents.h"
#include "target_processes.h"
#include "process_name.h"

using daemontest::Lines;
using plist::Dictionary;
using procevents::Event;
using procevents::Kind;

namespace {

using test_support::commOf;

// A forked copy of this test under `name`, started without any event telling of it (a process
// that only forked); at the pid asked for when there is one. Killed and reaped when it goes.
class ForkedProcess {
 public:
  explicit ForkedProcess(const std::string &name, pid_t at = 0) {
    clone_args args{};
    args.exit_signal = SIGCHLD;
    pid_t wanted[] = {at};
    if (at != 0) {
      args.set_tid = reinterpret_cast<uintptr_t>(wanted);
      args.set_tid_size = 1;
    }
    pid_ = pid_t(syscall(SYS_clone3, &args, sizeof args));
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      prctl(PR_SET_NAME, name.c_str());
      for (;;) pause();
    }
    if (pid_ > 0) {
      EXPECT_TRUE(daemontest::waitFor([&] { return commOf(pid_) == name; }));
      simkernel::addProcess(pid_);
    }
  }
  ~ForkedProcess() { end(); }
  ForkedProcess(const ForkedProcess &) = delete;
  ForkedProcess &operator=(const ForkedProcess &) = delete;

  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = -1;
};

class ProcessTableTest : public daemontest::DaemonFixture {
 protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    simprocevents::failCreation(0);
    startProcessEvents();
    daemontest::writeConfiguration(daemontest::enabledWith(Dictionary{{a, Dictionary{{"NiceValue", 5}}}}));
    pass();
  }

  // The target's process in the kept table (-1 when there is none) and in a scan, side by side.
  std::pair<int32_t, int32_t> tableAndScan(const std::string &target) {
    std::pair<int32_t, int32_t> pids{-1, -1};
    dispatch::sync(debounceQueue(), [&] {
      if (ProcessTable *table = keptProcessTable()) pids.first = table->find(target);
      const ProcessSnapshot scan = buildProcessSnapshot();
      const auto found = scan.find(target);
      pids.second = found == scan.end() ? 0 : found->second;
    });
    return pids;
  }

  Lines post(const std::vector<Event> &events, bool moreWaiting = false) {
    simprocevents::post(events, moreWaiting);
    dispatch::sync(debounceQueue(), [] {});
    return log.takeLines();
  }
};

std::string disagreement(const std::string &target, int32_t inTable, int32_t scanned, uint64_t count) {
  return "[守护] 进程表与扫描不符: 目标: " + target + " 表中 PID: " + std::to_string(inTable) +
         " 扫描 PID: " + std::to_string(scanned) + " (累计 " + std::to_string(count) + " 次)";
}

}  // namespace

TEST_F(ProcessTableTest, AfterLostEventsTargetsAreFoundByScansUntilTheTableIsBuiltAfresh) {
  ForkedProcess unheard(a);
  ASSERT_GT(unheard.pid(), 0);
  EXPECT_EQ(tableAndScan(a), std::make_pair(0, int32_t(unheard.pid()))) << "the table knows only what it heard";

  // Events were lost and more wait unread: no table is trusted, and a target is found by a scan.
  post({{Kind::lost, 0}}, true);
  EXPECT_EQ(tableAndScan(a), std::make_pair(-1, int32_t(unheard.pid())));
  int32_t found = 0;
  dispatch::sync(debounceQueue(), [&] { found = TargetProcesses().find(a); });
  EXPECT_EQ(found, unheard.pid());

  // Everything waiting has been read: the next look builds the table afresh from one scan.
  post({{Kind::start, 4000000}});
  dispatch::sync(debounceQueue(), [&] { found = TargetProcesses().find(a); });
  EXPECT_EQ(found, unheard.pid());
  EXPECT_EQ(tableAndScan(a), std::make_pair(int32_t(unheard.pid()), int32_t(unheard.pid())));
}

// A process that exits unheard (no one watched its exit) and whose pid a process that only
// forked takes: the table's record of the pid is found out when the target is looked up.
TEST_F(ProcessTableTest, APidReusedUnheardIsNotTakenForWhatItWas) {
  const struct {
    const char *what;
    bool sameName;
  } cases[] = {{"a copy under another name", false}, {"a copy under the same name", true}};
  for (const auto &c : cases) {
    ForkedProcess first(a);
    ASSERT_GT(first.pid(), 0);
    post({{Kind::rename, first.pid()}});
    ASSERT_EQ(tableAndScan(a), std::make_pair(int32_t(first.pid()), int32_t(first.pid()))) << c.what;
    const pid_t pid = first.pid();
    first.end();
    // Start times count in clock ticks: a pid taken again within the same tick is the one case
    // no reader of /proc can tell apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    ForkedProcess reuser(c.sameName ? a : b, pid);
    if (reuser.pid() < 0 && (errno == EPERM || errno == ENOSYS || errno == EEXIST)) {
      GTEST_SKIP() << "cannot start a process at a chosen pid here (errno " << errno << ")";
    }
    ASSERT_EQ(reuser.pid(), pid) << c.what;
    const int32_t expected = c.sameName ? pid : 0;
    EXPECT_EQ(tableAndScan(a), std::make_pair(expected, expected)) << c.what;
    // Heard of at last, under its own name.
    if (!c.sameName) {
      post({{Kind::rename, pid}});
      EXPECT_EQ(tableAndScan(b), std::make_pair(int32_t(pid), int32_t(pid))) << c.what;
    }
  }
}

TEST_F(ProcessTableTest, ThePatrolComparesTheTableWithAScanAndCountsADisagreement) {
  const auto saysDisagreement = [](const Lines &lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string &line) { return line.find("进程表") != std::string::npos; });
  };
  ForkedProcess heard(a);
  post({{Kind::rename, heard.pid()}});
  const uint64_t faults = processTableFaultsForTesting();
  Lines lines = patrol();
  EXPECT_TRUE(daemontest::has(lines, daemontest::done(a, heard.pid())));
  EXPECT_FALSE(saysDisagreement(lines)) << "nothing is said when they agree";
  EXPECT_EQ(processTableFaultsForTesting(), faults);

  // The target's process ends and a copy that only forked runs, with no event heard of either:
  // the table is wrong, the scan wins, and the table is built afresh.
  heard.end();
  ForkedProcess unheard(a);
  ASSERT_GT(unheard.pid(), 0);
  lines = patrol();
  EXPECT_TRUE(daemontest::has(lines, disagreement(a, 0, unheard.pid(), faults + 1))) << testing::PrintToString(lines);
  EXPECT_EQ(processTableFaultsForTesting(), faults + 1);
  dispatch::sync(debounceQueue(), [] { TargetProcesses(); });
  EXPECT_EQ(tableAndScan(a), std::make_pair(int32_t(unheard.pid()), int32_t(unheard.pid())));
}
