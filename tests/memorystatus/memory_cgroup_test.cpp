// Memory limits on real processes in this machine's memory hierarchy: a target from another
// cgroup is moved into a cgroup of its own in our tree, its children follow it, lifting the
// limits or releasing sends every process home (or to the root when home is gone) and leaves no
// cgroup of ours. Releasing what is held and the clean-up after a killed run work on a private
// tree of the test's own, so that they leave other suites running at the same time alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "cgroup_homes.h"
#include "cgroup_limits.h"
#include "cgroup_reading.h"
#include "cgroup_release.h"
#include "cgroup_tree.h"
#include "child_process.h"
#include "kernel_file.h"
#include "memorystatus.h"
#include "process_identity.h"

namespace memorystatus_linux {
namespace {

// Limits are in megabytes, and zero or less means no limit. A positive value is sent with
// attribute 1 for active and inactive alike, so setLimits(pid, 64, 0) sends {64, 1, 0, 0}.
int setLimits(pid_t pid, int32_t active, int32_t inactive) {
  memorystatus_memlimit_properties_t limits{active, active > 0 ? 1u : 0u, inactive, inactive > 0 ? 1u : 0u};
  return memorystatus_control(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, pid, 0, &limits, sizeof limits);
}

// The struct starts with -5 and 9, values no case expects back, so a call that returns 0 without
// filling it in still fails the caller's checks.
memorystatus_memlimit_properties_t getLimits(pid_t pid) {
  memorystatus_memlimit_properties_t limits{-5, 9, -5, 9};
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES, pid, 0, &limits, sizeof limits), 0);
  return limits;
}

// The buffer holds one entry and the call answers with the bytes it wrote, so the check also
// proves that asking for one pid gives exactly one entry.
int32_t listedLimit(pid_t pid) {
  memorystatus_priority_entry_t entry{};
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, pid, 0, &entry, sizeof entry),
            static_cast<int>(sizeof entry));
  return entry.limit;
}

// The home call's answer, or "errno N".
std::string homeOf(pid_t pid) {
  // Success gives an absolute path, which starts with a slash, so the text "errno N" can't be
  // mistaken for a home.
  char home[4096];
  if (memorystatus_memory_cgroup_home(pid, home, sizeof home) != 0) return "errno " + std::to_string(errno);
  return home;
}

// Spells an error the same way as homeOf, so that a case can compare an expected failure as a
// plain string.
std::string errnoText(int err) { return "errno " + std::to_string(err); }

// Read apart from the backend's own parser: the memory cgroup /proc/PID/cgroup names.
std::string memoryCgroupOf(pid_t pid, bool unified) { return cgroupIn(pid, "memory", unified); }

// Needs a memory controller this process may create cgroups in. Every case gets a cgroup of its
// own outside our tree, `home_`, to start its targets from, and a private tree of ours.
class LinuxMemoryCgroups : public ::testing::Test {
 protected:
  // The order matters: the shared tree is found and tried out first, and only then are the home
  // and the private tree made. GoogleTest runs TearDown even after a skip or a failure here, so
  // home_ and private_.top stay empty until they are needed.
  void SetUp() override {
    if (findMemoryCgroupTree(tree_) != 0) {
      GTEST_SKIP() << "no memory cgroup controller on this machine (" << strerror(errno) << ")";
    }
    SleepingChild probe;
    // Finding a controller doesn't prove that it can be written, so a throwaway process is limited
    // first. Missing permission or a read-only mount skips the case; any other error is a real
    // failure.
    if (setLimits(probe.pid(), 64, 0) != 0) {
      int err = errno;
      if (err == EACCES || err == EPERM || err == EROFS) {
        GTEST_SKIP() << "the memory cgroup controller is not usable here: " << strerror(err);
      }
      FAIL() << "setting a limit failed: " << strerror(err);
    }
    // Lifting the limit again takes the probe's cgroup out of the shared tree before the case
    // starts.
    ASSERT_EQ(setLimits(probe.pid(), 0, 0), 0) << strerror(errno);
    // The pid in both names keeps test processes that run at the same time from meeting in one
    // cgroup.
    std::string suffix = "." + std::to_string(getpid());
    home_ = joinPath(tree_.mountRoot, "vantrell-test-home" + suffix);
    ASSERT_EQ(mkdir(tree_.folderOf(home_).c_str(), 0755), 0) << strerror(errno);
    // Same mount and cgroup version as the shared tree, with only the top changed, so release
    // calls on private_ don't reach cgroups of other suites.
    private_ = tree_;
    private_.top = joinPath(tree_.mountRoot, "vantrell-test" + suffix);
    ASSERT_EQ(prepareTree(private_), 0) << strerror(errno);
  }

  void TearDown() override {
    // Empty when SetUp ended before it chose the private top.
    if (!private_.top.empty()) {
      // The answer counts the processes moved, not the cgroups. The case's own targets are
      // destroyed by now, so a cgroup still held is removed but adds nothing to the count. The
      // rmdir below succeeds only when nothing is left under the top.
      EXPECT_EQ(releaseHeldCgroups(private_), 0);
      EXPECT_EQ(rmdir(tree_.folderOf(private_.top).c_str()), 0) << "a cgroup is left in the private tree";
    }
    // The result is not checked, because one case removes its home itself.
    if (!home_.empty()) rmdir(tree_.folderOf(home_).c_str());
  }

  void moveTo(const std::string &cgroup, pid_t pid) {
    ASSERT_TRUE(moveInto(tree_, cgroup, pid)) << strerror(errno);
  }
  std::string cgroupOf(pid_t pid) { return memoryCgroupOf(pid, tree_.unified); }
  // The path follows from pid and start time alone, so it can be worked out before the cgroup
  // exists, but the process must still be running when it is asked for.
  std::string ownCgroupOf(pid_t pid) { return tree_.ourCgroupFor(identityOf(pid)); }
  std::string ownFolderOf(pid_t pid) { return tree_.folderOf(ownCgroupOf(pid)); }
  // Machines with swap would otherwise page the target out instead of refusing or killing.
  void keepInMemory(pid_t pid) {
    // Call this after a limit is set: the files written here are in the target's own cgroup, which
    // doesn't exist before that.
    const std::string folder = ownFolderOf(pid);
    if (tree_.unified) {
      // The kernel offers this file only where swap is accounted for; without it there is nothing
      // to turn off.
      if (exists(folder + "/memory.swap.max")) {
        ASSERT_TRUE(writeKernelFile(folder + "/memory.swap.max", "0")) << strerror(errno);
      }
    } else {
      ASSERT_TRUE(writeKernelFile(folder + "/memory.swappiness", "0")) << strerror(errno);
    }
  }
  // The active limit is kept in the hard limit file and the inactive one in the soft limit file,
  // under different names in v2 and v1.
  const char *hardFile() const { return tree_.unified ? "/memory.max" : "/memory.limit_in_bytes"; }
  const char *softFile() const { return tree_.unified ? "/memory.high" : "/memory.soft_limit_in_bytes"; }

  CgroupTree tree_;
  CgroupTree private_;
  std::string home_;
};

TEST_F(LinuxMemoryCgroups, ATargetFromAnotherCgroupIsLimitedWithItsChildrenAndAllGoBackHome) {
  // Three ways to say "no limit": any mix of zero and negative values has to lift both. Each round
  // starts with a fresh target in the same home.
  const struct {
    const char *name;
    int32_t active, inactive;
  } lifts[] = {{"0/0", 0, 0}, {"both below zero", -1, -1}, {"0 and below zero", 0, -5}};
  for (const auto &lift : lifts) {
    SCOPED_TRACE(lift.name);
    SleepingChild target;
    moveTo(home_, target.pid());
    const std::string own = ownCgroupOf(target.pid());
    const std::string folder = ownFolderOf(target.pid());

    ASSERT_EQ(setLimits(target.pid(), 64, 32), 0) << strerror(errno);
    EXPECT_EQ(cgroupOf(target.pid()), own);
    // Megabytes become bytes: 64 << 20 is 67108864 and 32 << 20 is 33554432. Both are whole pages,
    // so the kernel reads them back unrounded.
    EXPECT_EQ(firstLineOf(folder + hardFile()), std::to_string(64 << 20));
    EXPECT_EQ(firstLineOf(folder + softFile()), std::to_string(32 << 20));
    memorystatus_memlimit_properties_t limits = getLimits(target.pid());
    EXPECT_EQ(limits.memlimit_active, 64);
    // Only the hard limit reads back as fatal. The soft one gives attribute 0 below, although
    // setLimits asked for 1 on both.
    EXPECT_EQ(limits.memlimit_active_attr, static_cast<uint32_t>(MEMORYSTATUS_MEMLIMIT_ATTR_FATAL));
    EXPECT_EQ(limits.memlimit_inactive, 32);
    EXPECT_EQ(limits.memlimit_inactive_attr, 0u);
    EXPECT_EQ(listedLimit(target.pid()), 64);
    EXPECT_EQ(homeOf(target.pid()), home_);

    pid_t child = target.startChild();
    ASSERT_GT(child, 0);
    // A new process starts in its parent's cgroup, so the child is limited without a call of its
    // own, and its home and limits are those of the cgroup it is in.
    EXPECT_EQ(cgroupOf(child), own);
    EXPECT_EQ(homeOf(child), home_);
    EXPECT_EQ(getLimits(child).memlimit_active, 64);

    // A new limit stays in the same cgroup; the read-back is what the kernel holds, also when
    // someone else wrote it.
    ASSERT_EQ(setLimits(target.pid(), 128, 0), 0) << strerror(errno);
    EXPECT_EQ(cgroupOf(target.pid()), own);
    // The new pair replaces the old one whole: the inactive 0 clears the 32 set before.
    EXPECT_EQ(getLimits(target.pid()).memlimit_inactive, 0);
    ASSERT_TRUE(writeKernelFile(folder + hardFile(), std::to_string(48 << 20)));
    EXPECT_EQ(getLimits(target.pid()).memlimit_active, 48);

    // The call names only the target, yet the child has to move too: the kernel doesn't remove a
    // cgroup that still holds processes.
    ASSERT_EQ(setLimits(target.pid(), lift.active, lift.inactive), 0) << strerror(errno);
    EXPECT_EQ(cgroupOf(target.pid()), home_);
    EXPECT_EQ(cgroupOf(child), home_);
    EXPECT_FALSE(exists(folder));
    limits = getLimits(target.pid());
    EXPECT_EQ(limits.memlimit_active, 0);
    EXPECT_EQ(limits.memlimit_active_attr, 0u);
    EXPECT_EQ(limits.memlimit_inactive, 0);
    // ENOENT means the process runs but is in no cgroup of ours, unlike ESRCH for a process that
    // is gone.
    EXPECT_EQ(homeOf(target.pid()), errnoText(ENOENT));
  }
}

TEST_F(LinuxMemoryCgroups, ZeroLimitsForAProcessWithoutACgroupOfItsOwnChangeNothing) {
  SleepingChild bystander;
  moveTo(home_, bystander.pid());
  // Nothing to lift counts as success, and no cgroup is made just to be removed again.
  EXPECT_EQ(setLimits(bystander.pid(), 0, 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(bystander.pid()), home_);
  EXPECT_FALSE(exists(ownFolderOf(bystander.pid())));
  EXPECT_EQ(homeOf(bystander.pid()), errnoText(ENOENT));
}

TEST_F(LinuxMemoryCgroups, AHomeThatIsGoneMeansTheRoot) {
  SleepingChild target;
  moveTo(home_, target.pid());
  ASSERT_EQ(setLimits(target.pid(), 64, 0), 0) << strerror(errno);
  // This works only because the limit has already moved the target out: a cgroup with a process in
  // it can't be removed.
  ASSERT_EQ(rmdir(tree_.folderOf(home_).c_str()), 0) << strerror(errno);
  // The answer changes as soon as the home is gone, before any release.
  EXPECT_EQ(homeOf(target.pid()), tree_.mountRoot);
  ASSERT_EQ(setLimits(target.pid(), 0, 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(target.pid()), tree_.mountRoot);
  EXPECT_FALSE(exists(ownFolderOf(target.pid())));
}

TEST_F(LinuxMemoryCgroups, AChildLimitedOnItsOwnTakesTheTargetsHome) {
  SleepingChild target;
  moveTo(home_, target.pid());
  ASSERT_EQ(setLimits(target.pid(), 64, 0), 0) << strerror(errno);
  pid_t child = target.startChild();
  ASSERT_GT(child, 0);
  // Under the target's limits but without a cgroup of its own: nothing to lift.
  EXPECT_EQ(setLimits(child, 0, 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(child), ownCgroupOf(target.pid()));

  // The child comes from the target's cgroup, which is one of ours and may go first. Its home is
  // therefore the target's home and not the cgroup it was in.
  ASSERT_EQ(setLimits(child, 32, 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(child), ownCgroupOf(child));
  EXPECT_EQ(homeOf(child), home_);
  // The target goes first on purpose: the child now has its own cgroup and must stay there.
  ASSERT_EQ(setLimits(target.pid(), 0, 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(target.pid()), home_);
  EXPECT_EQ(cgroupOf(child), ownCgroupOf(child));
  ASSERT_EQ(setLimits(child, 0, 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(child), home_);
  EXPECT_FALSE(exists(ownFolderOf(child)));
}

TEST_F(LinuxMemoryCgroups, AHardLimitBelowWhatIsInUseIsEbusyOnV1AndKillsNothing) {
  if (tree_.unified) GTEST_SKIP() << "cgroup v2 takes such a limit and reclaims or kills";
  SleepingChild target;
  ASSERT_EQ(setLimits(target.pid(), 64, 0), 0) << strerror(errno);
  keepInMemory(target.pid());
  // 40 MB fits under the limit of 64 but not under the 16 asked for next. With swapping off the
  // kernel can't make room by paging it out.
  ASSERT_TRUE(target.touchMemory(40));
  errno = 0;
  EXPECT_EQ(setLimits(target.pid(), 16, 0), -1);
  EXPECT_EQ(errno, EBUSY);
  // Touching one more megabyte needs a living target, so this shows that the refused call killed
  // nothing; the old limit of 64 is still in force after it.
  EXPECT_TRUE(target.touchMemory(1)) << "the target died";
  EXPECT_EQ(getLimits(target.pid()).memlimit_active, 64);
  ASSERT_EQ(setLimits(target.pid(), 0, 0), 0) << strerror(errno);
}

TEST_F(LinuxMemoryCgroups, ReachingTheActiveLimitKillsAndTheGoneTargetsCgroupIsReleased) {
  SleepingChild target;
  moveTo(home_, target.pid());
  // Worked out while the target lives, since the path is needed after its death.
  const std::string folder = ownFolderOf(target.pid());
  ASSERT_EQ(setLimits(target.pid(), 16, 0), 0) << strerror(errno);
  keepInMemory(target.pid());
  // The child outlives the target and keeps the cgroup occupied, so the release has to move it
  // home before it can remove the cgroup.
  pid_t child = target.startChild();
  ASSERT_GT(child, 0);
  // 64 MB against a limit of 16: the target is killed on the way, and touchMemory answers false.
  EXPECT_FALSE(target.touchMemory(64));
  int status = target.reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  // At least one and not exactly one, because this works on the shared tree, where other gone
  // targets may be released by the same call.
  EXPECT_GE(memorystatus_release_gone_memory_cgroups(), 1) << strerror(errno);
  EXPECT_EQ(cgroupOf(child), home_);
  EXPECT_FALSE(exists(folder));
}

TEST_F(LinuxMemoryCgroups, ProcessBelowTheLimitKeepsRunning) {
  SleepingChild target;
  ASSERT_EQ(setLimits(target.pid(), 64, 0), 0) << strerror(errno);
  EXPECT_TRUE(target.touchMemory(16));
  // TearDown clears only the private tree, so a case that limits through setLimits lifts the limit
  // itself.
  ASSERT_EQ(setLimits(target.pid(), 0, 0), 0);
}

TEST_F(LinuxMemoryCgroups, HomeCallsCheckWhatTheyAreGiven) {
  SleepingChild target;
  SleepingChild bystander;
  moveTo(home_, target.pid());
  moveTo(home_, bystander.pid());
  ASSERT_EQ(setLimits(target.pid(), 64, 0), 0) << strerror(errno);
  // A home must be an absolute path without "..", empty parts or a trailing slash, and may not be
  // our own top or anything below it, as a process sent there would not have left our tree.
  const std::string invalid[] = {"", "relative/x", "/a/../b", "/a//b", "/a/", tree_.top, tree_.top + "/x"};
  for (const std::string &home : invalid) {
    SCOPED_TRACE(home);
    errno = 0;
    EXPECT_EQ(memorystatus_adopt_memory_cgroup_home(target.pid(), identityOf(target.pid()).startTime, home.c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  // None of the refused calls has replaced the home that was known.
  EXPECT_EQ(homeOf(target.pid()), home_);
  // The bystander runs but has no cgroup of its own, so there is nothing to attach a home to.
  EXPECT_EQ(memorystatus_adopt_memory_cgroup_home(bystander.pid(), identityOf(bystander.pid()).startTime, home_.c_str()),
            -1);
  EXPECT_EQ(errno, ENOENT);
  // Two bytes can't hold the path and its terminator, which is ERANGE and not a shortened answer.
  char tiny[2];
  EXPECT_EQ(memorystatus_memory_cgroup_home(target.pid(), tiny, sizeof tiny), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(memorystatus_memory_cgroup_home(target.pid(), nullptr, 10), -1);
  EXPECT_EQ(errno, EINVAL);

  // A valid path replaces a home that is already known; the lift below then follows the new one
  // and not home_.
  ASSERT_EQ(memorystatus_adopt_memory_cgroup_home(target.pid(), identityOf(target.pid()).startTime,
                                                  tree_.mountRoot.c_str()),
            0)
      << strerror(errno);
  EXPECT_EQ(homeOf(target.pid()), tree_.mountRoot);
  ASSERT_EQ(setLimits(target.pid(), 0, 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(target.pid()), tree_.mountRoot);

  // The inner block ends the child but keeps its identity, which gives a pid and start time of a
  // process that has gone.
  ProcessIdentity gone;
  {
    SleepingChild child;
    gone = identityOf(child.pid());
  }
  EXPECT_EQ(homeOf(gone.pid), errnoText(ESRCH));
  // Gone, and no cgroup of ours was made for it.
  EXPECT_EQ(memorystatus_adopt_memory_cgroup_home(gone.pid, gone.startTime, home_.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(LinuxMemoryCgroups, ReleasingWhatIsHeldSendsEveryProcessHomeAndLeavesNoCgroup) {
  SleepingChild first;
  SleepingChild second;
  moveTo(home_, first.pid());
  moveTo(home_, second.pid());
  ASSERT_EQ(setLimitsIn(private_, identityOf(first.pid()), 64, 0), 0) << strerror(errno);
  // An inactive limit alone is enough to give a process its own cgroup.
  ASSERT_EQ(setLimitsIn(private_, identityOf(second.pid()), 0, 32), 0) << strerror(errno);
  pid_t child = second.startChild();
  ASSERT_GT(child, 0);
  EXPECT_EQ(cgroupOf(child), private_.ourCgroupFor(identityOf(second.pid())));

  // Three processes from two cgroups: first, second and second's child.
  EXPECT_EQ(releaseHeldCgroups(private_), 3);
  for (pid_t pid : {first.pid(), second.pid(), child}) EXPECT_EQ(cgroupOf(pid), home_) << "pid " << pid;
  EXPECT_TRUE(cgroupsOfOurs(private_).empty());
}

TEST_F(LinuxMemoryCgroups, ReleasingGoneCgroupsLeavesThoseOfRunningTargets) {
  SleepingChild running;
  SleepingChild exiting;
  moveTo(home_, running.pid());
  moveTo(home_, exiting.pid());
  ASSERT_EQ(setLimitsIn(private_, identityOf(running.pid()), 64, 0), 0) << strerror(errno);
  ASSERT_EQ(setLimitsIn(private_, identityOf(exiting.pid()), 64, 0), 0) << strerror(errno);
  const std::string runningCgroup = private_.ourCgroupFor(identityOf(running.pid()));
  // Started before its parent is killed, so it is left behind in the cgroup of a target that no
  // longer runs.
  pid_t orphan = exiting.startChild();
  ASSERT_GT(orphan, 0);
  exiting.killAndReap();

  EXPECT_EQ(releaseGoneCgroups(private_), 1);
  EXPECT_EQ(cgroupOf(orphan), home_);
  EXPECT_EQ(cgroupOf(running.pid()), runningCgroup);
  ASSERT_EQ(cgroupsOfOurs(private_).size(), 1u);
  EXPECT_EQ(cgroupsOfOurs(private_)[0].first, runningCgroup);
}

// A run killed with SIGKILL takes the homes it knew with it: the next run releases what is
// gone (to the root, home unknown), holds none of the rest until told their homes, and then
// releases them home at its own clean stop.
TEST_F(LinuxMemoryCgroups, CgroupsLeftByAKilledRunAreReleasedByTheNextOne) {
  SleepingChild survivor;
  SleepingChild exiting;
  moveTo(home_, survivor.pid());
  moveTo(home_, exiting.pid());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The limits are set in a forked process, so the homes are recorded in its memory only and this
  // process never learns them.
  pid_t killedRun = fork();
  ASSERT_GE(killedRun, 0);
  if (killedRun == 0) {
    bool limited = setLimitsIn(private_, identityOf(survivor.pid()), 64, 0) == 0 &&
                   setLimitsIn(private_, identityOf(exiting.pid()), 64, 0) == 0;
    char answer = limited ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    // Stays alive until SIGKILL, which can't be caught, so no clean-up of its own can run.
    for (;;) pause();
  }
  // With this write end closed, read returns 0 if the forked process dies before it answers;
  // otherwise it would block for good.
  close(ready[1]);
  char answer = 0;
  EXPECT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  kill(killedRun, SIGKILL);
  waitpid(killedRun, nullptr, 0);
  // Checked only after the kill and the wait, so that a failure doesn't leave the forked process
  // behind.
  ASSERT_EQ(answer, 'y');
  pid_t orphan = exiting.startChild();
  ASSERT_GT(orphan, 0);
  exiting.killAndReap();

  EXPECT_EQ(releaseGoneCgroups(private_), 1);
  EXPECT_EQ(cgroupOf(orphan), tree_.mountRoot);
  std::string home;
  ASSERT_EQ(homeOfProcess(private_, survivor.pid(), home), 0) << strerror(errno);
  // An unknown home is answered with the root and not with an error.
  EXPECT_EQ(home, tree_.mountRoot);
  const std::string survivorCgroup = private_.ourCgroupFor(identityOf(survivor.pid()));
  // Zero, because this process holds no home for the survivor's cgroup yet; adopting one below is
  // what makes the same call release it.
  EXPECT_EQ(releaseHeldCgroups(private_), 0);
  EXPECT_EQ(cgroupOf(survivor.pid()), survivorCgroup);
  ASSERT_EQ(adoptHomeOfCgroupFor(private_, identityOf(survivor.pid()), home_), 0) << strerror(errno);
  EXPECT_EQ(releaseHeldCgroups(private_), 1);
  EXPECT_EQ(cgroupOf(survivor.pid()), home_);
  EXPECT_TRUE(cgroupsOfOurs(private_).empty());
}

}  // namespace
}  // namespace memorystatus_linux
