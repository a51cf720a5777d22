// The process table kept by the real process connector, after a storm of starts, exits and
// renames of real processes: for every name the storm used, the table gives the process a scan
// of /proc gives. Needs root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "daemon_fixture.h"
#include "process_events.h"
#include "process_snapshot.h"
#include "target_processes.h"
#include "process_name.h"

namespace {

using test_support::commOf;

// A forked copy of this test that takes each name it is sent (a rename event each time).
class RenamingProcess {
 public:
  RenamingProcess() {
    int channel[2];
    if (pipe(channel) != 0) abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(channel[1]);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      char next[16];
      for (ssize_t length; (length = read(channel[0], next, sizeof next - 1)) > 0;) {
        next[length] = '\0';
        prctl(PR_SET_NAME, next);
      }
      _exit(0);
    }
    close(channel[0]);
    channel_ = channel[1];
  }
  ~RenamingProcess() {
    close(channel_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  RenamingProcess(const RenamingProcess &) = delete;
  RenamingProcess &operator=(const RenamingProcess &) = delete;

  void rename(const std::string &name) {
    ASSERT_EQ(write(channel_, name.data(), name.size()), ssize_t(name.size()));
    ASSERT_TRUE(daemontest::waitFor([&] { return commOf(pid_) == name; }));
  }

 private:
  pid_t pid_ = 0;
  int channel_ = -1;
};

using ProcessTableStorm = daemontest::DaemonFixture;

}  // namespace

TEST_F(ProcessTableStorm, TheTableAgreesWithAScanAfterAStormOfStartsExitsAndRenames) {
  startProcessEvents();
  if (log.contains("进程事件不可用")) GTEST_SKIP() << "no process connector here";
  std::vector<std::string> names;
  for (char tag = 'p'; tag <= 'u'; ++tag) names.push_back(daemontest::uniqueName(tag));
  // The table starts from one scan.
  dispatch::sync(debounceQueue(), [] { TargetProcesses(); });

  std::vector<std::unique_ptr<daemontest::TargetProcess>> started;
  std::vector<std::unique_ptr<RenamingProcess>> renaming;
  for (int round = 0; round < 6; ++round) {
    for (size_t i = 0; i < names.size(); ++i) started.push_back(std::make_unique<daemontest::TargetProcess>(names[i]));
    for (int i = 0; i < 4; ++i) renaming.push_back(std::make_unique<RenamingProcess>());
    // Renamed in and out of the names, so that some end under another name than they had.
    for (size_t i = 0; i < renaming.size(); ++i) renaming[i]->rename(names[(i + size_t(round)) % names.size()]);
    // Every third process started so far exits, listed early and late alike.
    for (size_t i = size_t(round) % 3; i < started.size(); i += 3) started[i]->kill();
    renaming.erase(renaming.begin() + round % 2);
  }
  // Events come in order: once the last start is in the table, all before it are.
  const std::string last = daemontest::uniqueName('z');
  daemontest::TargetProcess marker(last);
  ASSERT_TRUE(daemontest::waitFor([&] {
    int32_t pid = 0;
    dispatch::sync(debounceQueue(), [&] {
      if (ProcessTable *table = keptProcessTable()) pid = table->find(last);
    });
    return pid == marker.pid();
  }));

  dispatch::sync(debounceQueue(), [&] {
    ProcessTable *table = keptProcessTable();
    ASSERT_NE(table, nullptr);
    const ProcessSnapshot scan = buildProcessSnapshot();
    for (const std::string &name : names) {
      const auto found = scan.find(name);
      EXPECT_EQ(table->find(name), found == scan.end() ? 0 : found->second) << name;
    }
  });
}
