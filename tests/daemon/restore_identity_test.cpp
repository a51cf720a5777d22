// A restore acts on the process that was applied, and on no other: a pid that is gone, or that the
// system handed to another process meanwhile, is only forgotten.
#include "daemon_fixture.h"

using namespace daemontest;
using plist::Dictionary;

namespace {

using RestoreIdentity = DaemonFixture;

TEST_F(RestoreIdentity, OnlyTheProcessThatWasAppliedIsRestored) {
  struct Case {
    const char *title;
    std::function<void(TargetProcess &)> meanwhile;
    bool restored;
  };
  const std::vector<Case> cases = {
      {"still the same process", [](TargetProcess &) {}, true},
      {"gone",
       [](TargetProcess &process) {
         simkernel::removeProcess(process.pid());
         process.kill();
       },
       false},
      // The kernel knows another process under the pid now (another start time).
      {"pid handed to another process",
       [](TargetProcess &process) {
         simkernel::removeProcess(process.pid());
         simkernel::addProcess(process.pid(), {.nice = 9});
       },
       false},
  };
  const std::vector<std::pair<const char *, Dictionary>> leavings = {
      {"removed", enabledWith({})},
      {"switched off", Dictionary{{"Enabled", false}}},
  };
  for (const auto &[leaving, without] : leavings) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(leaving) + ", " + c.title);
      SetUp();
      auto process = start(a);
      const pid_t pid = process->pid();
      writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", 5}}}}));
      pass();
      c.meanwhile(*process);

      simkernel::clearCalls();
      writeConfiguration(without);
      const Lines lines = pass();
      EXPECT_EQ(has(lines, restored(a, pid)), c.restored);
      // Clearing the cgroups a gone process left is no call on the process.
      std::vector<simkernel::Call> calls = simkernel::calls();
      std::erase_if(calls, [](const simkernel::Call &call) { return call.call.starts_with("memorystatus_release_gone_"); });
      EXPECT_EQ(calls.empty(), !c.restored);
      if (const auto state = simkernel::process(pid)) {
        EXPECT_EQ(state->nice, c.restored ? 0 : 9);
      }
      EXPECT_FALSE(statusEntry(a).has_value());
      EXPECT_TRUE(appliedProcessesOf(a).empty());
      TearDown();
    }
  }
}

}  // namespace
