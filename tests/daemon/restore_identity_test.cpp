// A restore acts on the process that was applied, and on no other: a pid that is gone, or that the
// system handed to another process meanwhile, is only forgotten.
#include "case_name.h"
#include "daemon_fixture.h"

using namespace daemontest;
using plist::Dictionary;

namespace {

struct Meanwhile {
  const char *title;
  std::function<void(TargetProcess &)> meanwhile;
  bool restored;
};

const std::vector<Meanwhile> kMeanwhile = {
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

struct Leaving {
  const char *title;
  Dictionary without;
};

const std::vector<Leaving> kLeavings = {
    {"removed", enabledWith({})},
    {"switched off", Dictionary{{"Enabled", false}}},
};

class RestoreIdentity : public DaemonFixture, public ::testing::WithParamInterface<std::tuple<Leaving, Meanwhile>> {};

TEST_P(RestoreIdentity, OnlyTheProcessThatWasAppliedIsRestored) {
  const auto &[leaving, c] = GetParam();
  auto process = start(a);
  const pid_t pid = process->pid();
  writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", 5}}}}));
  pass();
  c.meanwhile(*process);

  simkernel::clearCalls();
  writeConfiguration(leaving.without);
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
}

INSTANTIATE_TEST_SUITE_P(Leavings, RestoreIdentity, ::testing::Combine(::testing::ValuesIn(kLeavings), ::testing::ValuesIn(kMeanwhile)),
                         [](const auto &info) {
                           return test_support::caseName(std::string(std::get<0>(info.param).title) + " " +
                                                         std::get<1>(info.param).title);
                         });

}  // namespace
