// A configuration edited by hand or imported may hold anything: what cannot be used is skipped,
// the rest is applied, and the daemon never stops.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "apply_pass.h"
#include "daemon.h"
#include "daemon_queues.h"
#include "plist_file.h"
#include "restart_record.h"
#include "scheduling_timings.h"
#include "sim_kernel.h"
#include "status_file.h"
#include "target_tables.h"
#include "test_support.h"

using daemontest::LogCapture;
using daemontest::TargetProcess;
using plist::Dictionary;

namespace {

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    daemontest::removeSharedFiles();
    simkernel::reset();
  }
  // With a unit and a period of an hour, ordinary check intervals and the patrol do not fire
  // during a test, so what the tests see comes from the passes they run themselves.
  static SchedulingTimings timings() {
    SchedulingTimings timings;
    timings.checkIntervalUnit = std::chrono::hours(1);
    timings.patrolPeriod = std::chrono::hours(1);
    return timings;
  }

  // The pass runs on the debounce queue. The empty job on the worker queue returns only after the
  // work queued there before it, so everything the pass handed over is finished too.
  void pass() {
    dispatch::sync(debounceQueue(), executeMemoryLimits);
    dispatch::sync(workerQueue(), [] {});
  }
  // Copied on the queue the passes run on, so the set is not read while a pass changes it.
  std::set<std::string> activeTargets() {
    std::set<std::string> names;
    dispatch::sync(debounceQueue(), [&] { names = targetTables().activeTargets; });
    return names;
  }

  Daemon daemon{timings()};
};

TEST_F(BadInput, SkipsUnusableEntriesAndAppliesTheRest) {
  const std::string name = daemontest::uniqueName('g');
  TargetProcess process(name);
  simkernel::addProcess(process.pid());
  // 2 to the power of 62 is far beyond 32 bits, yet it and its negative both fit in int64_t, so
  // the test itself does not overflow.
  const int64_t huge = int64_t{1} << 62;
  // Two sorts of trouble are mixed here. An empty name, a control character in the name or
  // settings that are no dictionary rule out the entry; a value of the wrong kind or size leaves
  // its target active.
  Dictionary targets = {
      {name, Dictionary{{"NiceValue", 4}}},
      {"", Dictionary{{"NiceValue", 1}}},
      {"two\nlines", Dictionary{}},
      {"bell\a", Dictionary{}},
      {"a/b/../c", Dictionary{{"NiceValue", "x"}}},
      {"not a dictionary", plist::Array{1, 2}},
      {"text", "text"},
      {"huge", Dictionary{{"JetsamPriority", huge}, {"MemLimitActive", -huge}, {"NiceValue", huge},
                          {"CheckInterval", huge}, {"Remark", plist::Data{{0, 1, 2}}}}},
      {"negative", Dictionary{{"CheckInterval", -5}, {"JetsamPriority", -3.5}, {"MemLimitInactive", "-9999999999999"}}},
      {"wrong kinds", Dictionary{{"NiceValue", Dictionary{}}, {"JetsamPriority", plist::Array{}},
                                 {"StripManaged", plist::Date{}}, {"CheckInterval", true}}},
  };
  for (int i = 0; i < 3000; ++i) targets["t" + std::to_string(i)] = Dictionary{{"Remark", std::to_string(i)}};
  daemontest::writeConfiguration({{"Enabled", true}, {"AppConfigs", targets}, {"LogSizeLimit", "huge"}});

  LogCapture log;
  pass();
  // The one usable entry must take effect in spite of everything around it.
  EXPECT_EQ(simkernel::process(process.pid())->nice, 4);
  // Every line whole: a tag or a separator after its timestamp.
  for (const std::string &line : log.lines()) {
    EXPECT_TRUE(line.rfind("[", 0) == 0 || line.rfind("----", 0) == 0) << line;
  }

  const std::set<std::string> active = activeTargets();
  // The 3000 generated targets plus five of the ten above: the real process, "a/b/../c", "huge",
  // "negative" and "wrong kinds". The other five are the ones checked for absence below.
  EXPECT_EQ(active.size(), 3000u + 5u);
  for (const char *skipped : {"", "two\nlines", "bell\a", "not a dictionary", "text"}) {
    EXPECT_EQ(active.count(skipped), 0u) << skipped;
  }

  // Nothing changed: the second pass over thousands of targets is silent.
  simkernel::clearCalls();
  pass();
  EXPECT_TRUE(simkernel::calls().empty());
}

TEST_F(BadInput, SurvivesTheFileBeingReplacedWhileItIsRead) {
  const std::string name = daemontest::uniqueName('r');
  TargetProcess process(name);
  simkernel::addProcess(process.pid());
  const std::string path = daemontest::prefPath("com.qel.vantrell.plist");
  const std::string good =
      plist::toXml(plist::Value(Dictionary{{"Enabled", true}, {"AppConfigs", Dictionary{{name, Dictionary{{"NiceValue", 6}}}}}}));

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int round = 0; !stop; ++round) {
      // In place, so a reader can meet any prefix of it, or replaced whole by another file.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      // The length cut off changes with the round: round 0 writes nothing and round 3 the first 21
      // bytes. The remainder keeps it below the full size, so this branch never writes a complete
      // file.
      if (round % 3 == 0) out << good.substr(0, static_cast<size_t>(round * 7) % good.size());
      else if (round % 3 == 1) out << good;
      else out << "\x00\xff<plist><dict><key>Enabled</key><true/>";
    }
  });
  LogCapture log;
  // Nothing is asserted about single passes, since what each one reads depends on timing; they
  // only have to come back without bringing the process down.
  for (int i = 0; i < 200; ++i) pass();
  stop = true;
  // The writer must have ended before the good file is written, or a late round could replace it
  // and the last pass would read something else.
  writer.join();

  std::ofstream(path, std::ios::binary | std::ios::trunc) << good;
  pass();
  EXPECT_EQ(simkernel::process(process.pid())->nice, 6);
  // Exactly one active target shows that nothing from a half-read file was left behind.
  EXPECT_EQ(activeTargets(), (std::set<std::string>{name}));
}

}  // namespace
