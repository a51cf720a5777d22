// The strong lock on real processes: a renice or an oom_score_adj written by someone else is put
// back on a target with StripManaged true, and stays on one without.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
  EXPECT_TRUE(waitFor([&] { return niceOf(lockedPid) == 5 && oomScoreAdjOf(lockedPid) == 500; }, 5s)) << tree.log();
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

void *sleepForever(void *) {
  for (;;) pause();
  return nullptr;
}

// A process named `name` with a second thread that sleeps beside the main one; killed when it goes.
class TwoThreadTarget {
 public:
  explicit TwoThreadTarget(const std::string &name) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_NAME, name.c_str());
      pthread_t thread;
      if (pthread_create(&thread, nullptr, sleepForever, nullptr) != 0) _exit(1);
      for (;;) pause();
    }
  }
  ~TwoThreadTarget() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // The thread that is not the main one, once it runs.
  pid_t secondThread() const {
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task")) {
      const pid_t tid = std::stoi(task.path().filename());
      if (tid != pid_) return tid;
    }
    return 0;
  }

 private:
  pid_t pid_;
};

TEST(DaemonStrongLock, ARenicedThreadOfALockedTargetIsPutBack) {
  if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes' standing only as root";
  DaemonTree tree;
  const std::string name = "vst" + std::to_string(getpid());
  TwoThreadTarget target(name);
  ASSERT_TRUE(waitFor([&] { return target.secondThread() != 0; }));
  const pid_t thread = target.secondThread();
  tree.writeConfiguration(
      {{"Enabled", true}, {"AppConfigs", Dictionary{{name, Dictionary{{"NiceValue", 5}, {"StripManaged", true}}}}}});
  tree.startDaemon();
  ASSERT_TRUE(waitFor([&] { return niceOf(thread) == 5; })) << tree.log();

  ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(thread), 12), 0);
  EXPECT_TRUE(waitFor([&] { return niceOf(thread) == 5; }, 5s)) << tree.log();
  EXPECT_TRUE(waitFor([&] {
    return tree.log().find("[强锁] 目标: " + name + " PID: " + std::to_string(target.pid()) + " 被外部改动 (优先级 12 -> 5)") !=
           std::string::npos;
  })) << tree.log();
}

}  // namespace
