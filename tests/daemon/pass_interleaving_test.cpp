// The patrol's work and restores run on the worker queue while passes run on the debounce queue:
// whatever the order, each running target ends with the settings of the newest configuration,
// and nothing the daemon changed is left behind when a target goes.
#include <future>
#include <random>

#include "case_name.h"
#include "daemon_fixture.h"

using namespace daemontest;
using plist::Dictionary;

namespace {

// Keeps the worker queue busy until released, as a long patrol would: what is handed to the
// worker meanwhile waits behind it.
class WorkerHold {
 public:
  WorkerHold() {
    dispatch::async(workerQueue(), [released = released_.get_future().share()] { released.wait(); });
  }
  ~WorkerHold() { release(); }
  void release() {
    if (!done_) released_.set_value();
    done_ = true;
  }

 private:
  std::promise<void> released_;
  bool done_ = false;
};

class Interleaving : public DaemonFixture {
 protected:
  // Lets the worker and the debounce queue finish everything handed to them.
  Lines settle() {
    dispatch::sync(workerQueue(), [] {});
    dispatch::sync(debounceQueue(), [] {});
    return log.takeLines();
  }
  static void runPass() { dispatch::sync(debounceQueue(), executeMemoryLimits); }
  static void tickPatrol() { dispatch::sync(debounceQueue(), runGlobalPatrol); }
};

size_t count(const Lines &lines, const std::string &line) { return std::count(lines.begin(), lines.end(), line); }

struct NewerConfiguration {
  const char *title;
  std::function<Dictionary(const std::string &)> newer;  // the configuration the pass reads
  int niceAfter;
  size_t applications;  // completion lines after the patrol's tick
  bool restored;
};

class PatrolThenPass : public Interleaving, public ::testing::WithParamInterface<NewerConfiguration> {};

TEST_P(PatrolThenPass, APatrolNeverOverwritesWhatALaterPassDecided) {
  const NewerConfiguration &c = GetParam();
  auto process = start(a);
  writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", 5}}}}));
  pass();
  {
    WorkerHold hold;
    tickPatrol();  // reads nice 5; its work waits behind the hold
    writeConfiguration(c.newer(a));
    runPass();
  }
  const Lines lines = settle();
  EXPECT_EQ(simkernel::process(process->pid())->nice, c.niceAfter);
  EXPECT_EQ(count(lines, done(a, process->pid())), c.applications);
  EXPECT_EQ(has(lines, restored(a, process->pid())), c.restored);
  EXPECT_EQ(statusEntry(a).has_value(), !c.restored);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, PatrolThenPass,
    ::testing::Values(
        NewerConfiguration{"settings changed",
                           [](const std::string &a) { return enabledWith({{a, Dictionary{{"NiceValue", 7}}}}); }, 7, 1,
                           false},
        NewerConfiguration{"settings unchanged: the patrol still applies them",
                           [](const std::string &a) { return enabledWith({{a, Dictionary{{"NiceValue", 5}}}}); }, 5, 1,
                           false},
        NewerConfiguration{"target removed", [](const std::string &) { return enabledWith({}); }, 0, 0, true},
        NewerConfiguration{"switched off",
                           [](const std::string &a) {
                             return Dictionary{{"Enabled", false}, {"AppConfigs", Dictionary{{a, Dictionary{}}}}};
                           },
                           0, 0, true}),
    test_support::ByTitle());

// A patrol whose tick came before a switch-off hands no pid back: switched on again, the running
// target is reported started, as after any switch-off.
TEST_F(Interleaving, APatrolBeforeASwitchOffBringsNoEntryBack) {
  auto process = start(a);
  const Dictionary on = enabledWith({{a, Dictionary{{"NiceValue", 5}}}});
  writeConfiguration(on);
  pass();
  {
    WorkerHold hold;
    tickPatrol();
    writeConfiguration({{"Enabled", false}});
    runPass();
  }
  settle();
  EXPECT_TRUE(tables([](TargetTables &t) { return t.lastKnownPids; }).empty());
  EXPECT_EQ(simkernel::process(process->pid())->nice, 0);

  writeConfiguration(on);
  EXPECT_TRUE(has(pass(), started(a, process->pid())));
  EXPECT_EQ(simkernel::process(process->pid())->nice, 5);
}

// A target that only the patrol applied (added to the file without a notification) is handed back
// like any other when it goes.
struct Leaving {
  const char *title;
  Dictionary without;
};

class PatrolAppliedTarget : public Interleaving, public ::testing::WithParamInterface<Leaving> {};

TEST_P(PatrolAppliedTarget, TargetsOnlyThePatrolAppliedAreHandedBack) {
  const Leaving &c = GetParam();
  auto process = start(a);
  writeConfiguration(enabledWith({{a, Dictionary{{"NiceValue", 4}}}}));
  patrol();
  ASSERT_EQ(simkernel::process(process->pid())->nice, 4);

  writeConfiguration(c.without);
  const Lines lines = pass();
  EXPECT_TRUE(has(lines, restored(a, process->pid())));
  EXPECT_EQ(simkernel::process(process->pid())->nice, 0);
  EXPECT_FALSE(statusEntry(a).has_value());
  EXPECT_TRUE(pass().empty()) << "handed back once";
}

INSTANTIATE_TEST_SUITE_P(Leavings, PatrolAppliedTarget,
                         ::testing::Values(Leaving{"removed", enabledWith({})},
                                           Leaving{"switched off", Dictionary{{"Enabled", false}}}),
                         test_support::ByTitle());

// A restore still waiting on the worker when the target is added back leaves it alone.
TEST_F(Interleaving, ARestoreWaitingBehindThePatrolLeavesAReaddedTargetAlone) {
  auto process = start(a);
  const Dictionary with = enabledWith({{a, Dictionary{{"NiceValue", 5}}}});
  writeConfiguration(with);
  pass();
  {
    WorkerHold hold;
    writeConfiguration(enabledWith({}));
    runPass();  // its restore waits behind the hold
    writeConfiguration(with);
    runPass();
  }
  const Lines lines = settle();
  EXPECT_FALSE(has(lines, restored(a, process->pid())));
  EXPECT_EQ(simkernel::process(process->pid())->nice, 5);
  EXPECT_TRUE(statusEntry(a).has_value());

  // Removed for good, it is handed back.
  writeConfiguration(enabledWith({}));
  EXPECT_TRUE(has(pass(), restored(a, process->pid())));
  EXPECT_EQ(simkernel::process(process->pid())->nice, 0);
}

// Passes and patrol ticks in a random order against a file that keeps changing: once the last
// configuration has been read, every running target holds its settings.
TEST_F(Interleaving, TheNewestConfigurationHasTheLastWord) {
  auto first = start(a);
  auto second = start(b);
  std::mt19937 random(20240607);
  auto configuration = [&](int round) {
    return enabledWith({{a, Dictionary{{"NiceValue", round % 9 - 4}}}, {b, Dictionary{{"NiceValue", round % 5}}}});
  };
  for (int round = 0; round < 60; ++round) {
    writeConfiguration(configuration(round));
    dispatch::async(debounceQueue(), random() % 2 == 0 ? executeMemoryLimits : runGlobalPatrol);
  }
  const int last = 60;
  writeConfiguration(configuration(last));
  runPass();
  settle();
  EXPECT_EQ(simkernel::process(first->pid())->nice, last % 9 - 4);
  EXPECT_EQ(simkernel::process(second->pid())->nice, last % 5);
}

}  // namespace
