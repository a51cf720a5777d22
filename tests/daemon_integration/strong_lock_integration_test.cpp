// The strong lock on real processes: a renice or an oom_score_adj written by someone else is put
// back on a target with StripManaged true, and stays on one without.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "daemon_tree.h"

using plist::Dictionary;
using namespace std::chrono_literals;

namespace {

void writeOomScoreAdj(pid_t pid, int adj) {
  std::ofstream("/proc/" + std::to_string(pid) + "/oom_score_adj") << adj << "\n";
}

TEST(DaemonStrongLock, ALockedTargetIsPutBackAndAnUnlockedOneIsLeftUntilItsNextApplication) {
  if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes' standing only as root";
  DaemonTree tree;
  const std::string locked = "vsl" + std::to_string(getpid());
  const std::string unlocked = "vsu" + std::to_string(getpid());
  const pid_t lockedPid = tree.startTarget(locked);
  const pid_t unlockedPid = tree.startTarget(unlocked);
  // Band 50 lies below the default: its adj (500) can be set without CAP_SYS_RESOURCE.
  const auto settings = [](bool strip) {
    return Dictionary{{"NiceValue", 5}, {"JetsamPriority", 50}, {"StripManaged", strip}};
  };
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{locked, settings(true)}, {unlocked, settings(false)}}}});
  tree.startDaemon();
  ASSERT_TRUE(waitFor([&] {
    return niceOf(lockedPid) == 5 && niceOf(unlockedPid) == 5 && oomScoreAdjOf(lockedPid) == 500 &&
           oomScoreAdjOf(unlockedPid) == 500;
  })) << tree.log();

  for (const pid_t pid : {lockedPid, unlockedPid}) {
    ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 10), 0);
    writeOomScoreAdj(pid, 700);
  }
  EXPECT_TRUE(waitFor([&] { return niceOf(lockedPid) == 5 && oomScoreAdjOf(lockedPid) == 500; }, 5)) << tree.log();
  EXPECT_TRUE(waitFor([&] {
    return tree.log().find("[强锁] 目标: " + locked + " PID: " + std::to_string(lockedPid) + " 被外部改动 (") !=
           std::string::npos;
  })) << tree.log();
  // Two looks later the unlocked one is still as it was left.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(niceOf(unlockedPid), 10);
  EXPECT_EQ(oomScoreAdjOf(unlockedPid), 700);
  EXPECT_EQ(tree.log().find("[强锁] 目标: " + unlocked), std::string::npos) << tree.log();
}

}  // namespace
