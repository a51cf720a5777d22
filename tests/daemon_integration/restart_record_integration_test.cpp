// The installed daemon killed and started again while the configuration changed: what the earlier
// run set on a target that is no target any more is handed back at the next start, from its
// private record; a target still named is left to the first pass. Needs root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cgroup_tree.h"
#include "daemon_tree.h"
#include "kernel_file.h"
#include "plist_file.h"

using plist::Dictionary;
using namespace memorystatus_linux;

namespace {

std::string restored(const std::string &name, pid_t pid) {
  return "[恢复] 目标: " + name + " PID: " + std::to_string(pid);
}

// Unlike the restore line, this one has no space after "PID:". logHas compares whole lines, so the
// difference matters.
std::string applied(const std::string &name, pid_t pid) {
  return "[守护] " + name + " PID:" + std::to_string(pid) + " 完成";
}

// The restart record, in the daemon's private folder, names each process before it is changed.
bool recorded(const DaemonTree &tree, pid_t pid) {
  // Read anew at each call, so the check can be polled. A record without an "Applied" array counts
  // as not recorded.
  const plist::Dictionary record =
      plist::readDictionaryFile(tree.root() + "/var/run/vantrelld/com.qel.vantrell.applied.plist");
  const plist::Value *applied = plist::find(record, "Applied");
  if (applied == nullptr || applied->asArray() == nullptr) return false;
  for (const plist::Value &entry : *applied->asArray()) {
    const plist::Dictionary *process = entry.asDictionary();
    const plist::Value *recordedPid = process != nullptr ? plist::find(*process, "pid") : nullptr;
    if (recordedPid != nullptr && *recordedPid == plist::Value(pid)) return true;
  }
  return false;
}

// Runs two cases, each in a fresh tree: a first daemon changes two targets and is killed, the
// configuration is rewritten, and a second daemon has to undo what is no longer wanted. One case
// drops a single target, the other disables the configuration and empties it.
TEST(DaemonRestartRecord, WhatWasSetOnATargetRemovedWhileTheDaemonWasDownIsHandedBack) {
  if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes only as root";
  const std::vector<std::pair<const char *, std::function<Dictionary(const std::string &)>>> cases = {
      {"removed", [](const std::string &kept) { return Dictionary{{kept, Dictionary{{"NiceValue", 6}}}}; }},
      {"switched off", [](const std::string &) { return Dictionary{}; }},
  };
  for (const auto &[title, leftOver] : cases) {
    SCOPED_TRACE(title);
    DaemonTree tree;
    // The test's pid keeps the names apart from other processes. Even with a seven-digit pid they
    // have 10 characters, within the 15 the kernel keeps of a process name.
    const std::string gone = "vrg" + std::to_string(getpid());
    const std::string kept = "vrk" + std::to_string(getpid());
    const pid_t removed = tree.startTarget(gone);
    const pid_t staying = tree.startTarget(kept);
    // Band 50 lies below the default: its adj can be raised without CAP_SYS_RESOURCE.
    tree.writeConfiguration({{"Enabled", true},
                             {"AppConfigs", Dictionary{{gone, Dictionary{{"NiceValue", 5}, {"JetsamPriority", 50}}},
                                                       {kept, Dictionary{{"NiceValue", 6}}}}}});
    tree.startDaemon();
    // The second run learns from the record what the first one changed, so the kill has to wait
    // until both pids are in the file, not just in the log.
    ASSERT_TRUE(waitFor([&] {
      return tree.logHas(applied(gone, removed)) && tree.logHas(applied(kept, staying)) && recorded(tree, removed) &&
             recorded(tree, staying);
    })) << tree.log();
    ASSERT_EQ(niceOf(removed), 5);
    // Priority 50 shows up as 500. This and the nice value of 5 differ from the 0 expected after
    // the restore, so the later checks cannot pass without one.
    ASSERT_EQ(oomScoreAdjOf(removed), 500);

    // SIGKILL gives the daemon no chance to undo anything itself, and kill() also reaps it, so the
    // old run is gone before the new configuration is written.
    tree.kill(tree.daemonPid());
    const bool switchedOff = std::string(title) == "switched off";
    tree.writeConfiguration({{"Enabled", !switchedOff}, {"AppConfigs", leftOver(kept)}});
    tree.startDaemon();
    // The restore's first line comes before its calls, its last one after them.
    ASSERT_TRUE(waitFor([&] {
      // This matches the restore's closing line alone: the line from applied() for the same pid
      // goes on with " 完成" and is not equal to it.
      return tree.logHas(restored(gone, removed)) && tree.logHas("[守护] " + gone + " PID:" + std::to_string(removed));
    })) << tree.log();
    // Targets inherit nice and oom_score_adj from the test process, so expecting 0 relies on the
    // test itself running with 0 for both.
    EXPECT_EQ(niceOf(removed), 0);
    EXPECT_EQ(oomScoreAdjOf(removed), 0);
    if (!switchedOff) {
      // The target still named is the first pass's: taken over again, never handed back.
      EXPECT_TRUE(waitFor([&] { return tree.logHas("[进程] 目标: " + kept + " 已启动 PID: " + std::to_string(staying) + " "); }))
          << tree.log();
      EXPECT_FALSE(tree.logHas(restored(kept, staying)));
      EXPECT_EQ(niceOf(staying), 6);
    }
  }
}

// A limited target goes back to its own cgroup, although the run that limited it was killed and
// the new run's memory layer never saw where it came from.
TEST(DaemonRestartRecord, ALimitedTargetGoesHomeAfterTheDaemonWasKilled) {
  if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes' cgroups only as root";
  CgroupTree cgroups;
  if (findMemoryCgroupTree(cgroups) != 0) GTEST_SKIP() << "no memory cgroup controller on this machine";
  const std::string home = joinPath(cgroups.mountRoot, "vantrell-itest-restart." + std::to_string(getpid()));
  ASSERT_EQ(mkdir(cgroups.folderOf(home).c_str(), 0755), 0) << strerror(errno);
  {
    // The inner scope ends the tree, and with it the target, before the rmdir below: a cgroup that
    // still holds a process cannot be removed.
    DaemonTree tree;
    const std::string name = "vrl" + std::to_string(getpid());
    const pid_t target = tree.startTarget(name);
    ASSERT_TRUE(moveInto(cgroups, home, target)) << strerror(errno);
    tree.writeConfiguration(
        {{"Enabled", true}, {"AppConfigs", Dictionary{{name, Dictionary{{"MemLimitActive", 64}, {"JetsamPriority", -1}}}}}});
    tree.startDaemon();
    ASSERT_TRUE(waitFor([&] { return tree.logHas(applied(name, target)) && recorded(tree, target); })) << tree.log();
    std::string now;
    ASSERT_EQ(cgroupOfProcess(cgroups, target, now), 0);
    // Without this, the final check could pass on a target that had never left home.
    ASSERT_NE(now, home);

    tree.kill(tree.daemonPid());
    tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{}}});
    tree.startDaemon();
    ASSERT_TRUE(waitFor([&] { return tree.logHas(restored(name, target)); })) << tree.log();
    // The restore is logged before the move, so the cgroup is polled. Each try refreshes `now`,
    // which shows the last cgroup read if time runs out.
    EXPECT_TRUE(waitFor([&] { return cgroupOfProcess(cgroups, target, now) == 0 && now == home; })) << now;
  }
  rmdir(cgroups.folderOf(home).c_str());
}

// In v1 a process has a separate cgroup in each hierarchy, so the target gets two homes and must
// return to both. One configuration sets a memory limit and a nice value of -19; after the kill, a
// second run with no targets has to undo both moves.
TEST(DaemonRestartRecord, ALimitedAndWeightedTargetGoesHomeInEachHierarchyAfterTheDaemonWasKilled) {
  if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes' cgroups only as root";
  CgroupTree memory;
  CgroupTree cpu;
  // A unified tree gives a process a single cgroup, so it could not have two homes there.
  // `unified` is read only after both lookups have succeeded.
  if (findMemoryCgroupTree(memory) != 0 || findCpuCgroupTree(cpu) != 0 || memory.unified || cpu.unified) {
    GTEST_SKIP() << "needs the v1 memory and cpu hierarchies";
  }
  const std::string suffix = "." + std::to_string(getpid());
  const std::string memoryHome = joinPath(memory.mountRoot, "vantrell-itest-restart-memory" + suffix);
  const std::string cpuHome = joinPath(cpu.mountRoot, "vantrell-itest-restart-cpu" + suffix);
  ASSERT_EQ(mkdir(memory.folderOf(memoryHome).c_str(), 0755), 0) << strerror(errno);
  ASSERT_EQ(mkdir(cpu.folderOf(cpuHome).c_str(), 0755), 0) << strerror(errno);
  {
    DaemonTree tree;
    const std::string name = "vrw" + std::to_string(getpid());
    const pid_t target = tree.startTarget(name);
    ASSERT_TRUE(moveInto(memory, memoryHome, target)) << strerror(errno);
    ASSERT_TRUE(moveInto(cpu, cpuHome, target)) << strerror(errno);
    tree.writeConfiguration(
        {{"Enabled", true},
         {"AppConfigs", Dictionary{{name, Dictionary{{"MemLimitActive", 64}, {"NiceValue", -19}, {"JetsamPriority", -1}}}}}});
    tree.startDaemon();
    ASSERT_TRUE(waitFor([&] { return tree.logHas(applied(name, target)) && recorded(tree, target); })) << tree.log();
    std::string inMemory;
    std::string inCpu;
    // The first run must have moved the target in the cpu hierarchy, or its return there would
    // prove nothing.
    ASSERT_EQ(cgroupOfProcess(cpu, target, inCpu), 0);
    ASSERT_NE(inCpu, cpuHome);

    tree.kill(tree.daemonPid());
    tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{}}});
    tree.startDaemon();
    ASSERT_TRUE(waitFor([&] { return tree.logHas(restored(name, target)); })) << tree.log();
    // Each hierarchy is waited for on its own, as the target may be back in one before the other.
    EXPECT_TRUE(waitFor([&] { return cgroupOfProcess(memory, target, inMemory) == 0 && inMemory == memoryHome; }))
        << inMemory;
    EXPECT_TRUE(waitFor([&] { return cgroupOfProcess(cpu, target, inCpu) == 0 && inCpu == cpuHome; })) << inCpu;
  }
  rmdir(memory.folderOf(memoryHome).c_str());
  rmdir(cpu.folderOf(cpuHome).c_str());
}

}  // namespace
