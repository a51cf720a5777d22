// CPU weights on real processes in this machine's cpu hierarchy: a target from another cgroup is
// moved into a cgroup of its own in our tree with the weight, its children follow it, weight 0
// sends every process home; the top of a tree weighs the sum of its cgroups; the memory and the
// cpu hierarchy each send a process back to where it came from in that hierarchy. The sums and the
// releases work on a private tree of the test's own, as other suites use the shared one meanwhile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "cgroup_cpu_weight.h"
#include "cgroup_homes.h"
#include "cgroup_reading.h"
#include "cgroup_release.h"
#include "cgroup_tree.h"
#include "child_process.h"
#include "kernel_file.h"
#include "memorystatus.h"
#include "process_identity.h"

namespace memorystatus_linux {
namespace {

// A failure comes back as text such as "errno 2", so one comparison can check either a path or an
// expected error.
std::string cpuHomeOf(pid_t pid) {
  char home[4096];
  if (memorystatus_cpu_cgroup_home(pid, home, sizeof home) != 0) return "errno " + std::to_string(errno);
  return home;
}

uint32_t weightOf(pid_t pid) {
  // A start value that no test here sets, so a call that reports success without writing the
  // weight shows up.
  uint32_t weight = 12345;
  EXPECT_EQ(memorystatus_get_cpu_weight(pid, &weight), 0) << strerror(errno);
  return weight;
}

// A cgroup of the test's own outside our trees, removed when done.
class ScratchCgroup {
 public:
  // The pid in the name keeps two runs of this binary at the same time apart.
  ScratchCgroup(const CgroupTree &tree, const std::string &name)
      : tree_(tree), path_(joinPath(tree.mountRoot, name + "." + std::to_string(getpid()))) {
    EXPECT_EQ(mkdir(tree_.folderOf(path_).c_str(), 0755), 0) << strerror(errno);
  }
  // rmdir fails while a process is still inside, so the test's children must be gone or moved out
  // by now. They are locals of the test body, which ends before TearDown destroys the fixture's
  // scratch cgroup.
  ~ScratchCgroup() { rmdir(tree_.folderOf(path_).c_str()); }
  const std::string &path() const { return path_; }

 private:
  CgroupTree tree_;
  std::string path_;
};

// Needs a cpu controller this process may create cgroups in.
class LinuxCpuWeight : public ::testing::Test {
 protected:
  // Finding a controller does not prove that it can be used, so a weight is tried on a throwaway
  // child first. Missing rights or a read-only mount skip the test; other errors fail it.
  void SetUp() override {
    if (findCpuCgroupTree(tree_) != 0) GTEST_SKIP() << "no cpu cgroup controller on this machine";
    SleepingChild probe;
    if (memorystatus_set_cpu_weight(probe.pid(), 2048) != 0) {
      // Kept in a variable because the calls that build the message may change errno.
      int err = errno;
      if (err == EACCES || err == EPERM || err == EROFS) GTEST_SKIP() << "the cpu controller is not usable here";
      FAIL() << "setting a weight failed: " << strerror(err);
    }
    // Takes the probe out of the shared tree again before it is killed, so no cgroup made for it
    // stays behind there.
    ASSERT_EQ(memorystatus_set_cpu_weight(probe.pid(), 0), 0) << strerror(errno);
    home_.emplace(tree_, "vantrell-test-cpu-home");
    // The same hierarchy and mount with another top, so sums and releases here do not see cgroups
    // that other suites make.
    private_ = tree_;
    private_.top = joinPath(tree_.mountRoot, "vantrell-test-cpu." + std::to_string(getpid()));
    ASSERT_EQ(prepareTree(private_), 0) << strerror(errno);
  }

  void TearDown() override {
    // gtest runs TearDown even when SetUp skipped or failed, and an empty top means the private
    // tree was not reached.
    if (!private_.top.empty()) {
      EXPECT_EQ(releaseHeldCgroups(private_), 0) << "a test left a weighted process behind";
      // A cgroup with child cgroups cannot be removed, so this also catches one that the release
      // did not count.
      EXPECT_EQ(rmdir(tree_.folderOf(private_.top).c_str()), 0) << "a cgroup is left in the private tree";
    }
    home_.reset();
  }

  void moveTo(const std::string &cgroup, pid_t pid) { ASSERT_TRUE(moveInto(tree_, cgroup, pid)) << strerror(errno); }
  std::string cgroupOf(pid_t pid) { return cgroupIn(pid, "cpu", tree_.unified); }
  const char *weightFile() const { return tree_.unified ? "/cpu.weight" : "/cpu.shares"; }
  // What the file holds for a weight on the nice scale.
  std::string inFile(uint32_t weight) const {
    // cpu.shares takes the weight as it is, while cpu.weight has 100 where the nice scale has
    // 1024. Adding 512 rounds to nearest: 1024 gives 100, 110 gives 11512 / 1024 = 11, and 15
    // gives 2012 / 1024 = 1.
    return std::to_string(tree_.unified ? (weight * 100 + 512) / 1024 : weight);
  }
  std::string topWeight() { return firstLineOf(tree_.folderOf(private_.top) + weightFile()); }

  CgroupTree tree_;
  CgroupTree private_;
  std::optional<ScratchCgroup> home_;
};

// Follows one target through the whole cycle: into its own cgroup with the weight, a child born
// there, then both home again with the cgroup removed and its home forgotten.
TEST_F(LinuxCpuWeight, ATargetAndItsChildrenGetTheWeightAndGoBackHomeAtZero) {
  // nice -20, -19, 10 and 19 in the kernel's table.
  for (uint32_t weight : {88761u, 71755u, 110u, 15u}) {
    SCOPED_TRACE(weight);
    SleepingChild target;
    // Starting from a cgroup of the test's own makes going home distinct from falling back to the
    // root or to wherever the test runs.
    moveTo(home_->path(), target.pid());
    const std::string own = tree_.ourCgroupFor(identityOf(target.pid()));
    const std::string folder = tree_.folderOf(own);

    ASSERT_EQ(memorystatus_set_cpu_weight(target.pid(), weight), 0) << strerror(errno);
    EXPECT_EQ(cgroupOf(target.pid()), own);
    EXPECT_EQ(firstLineOf(folder + weightFile()), inFile(weight));
    // The v2 file holds a rounded value, for example 7007 for 71755, from which the exact weight
    // cannot be worked out again.
    if (!tree_.unified) {
      EXPECT_EQ(weightOf(target.pid()), weight);
    }
    EXPECT_EQ(cpuHomeOf(target.pid()), home_->path());
    // Forked after the move, so the kernel starts it in its parent's cgroup. It must also be moved
    // home below, or the cgroup could not be removed.
    pid_t child = target.startChild();
    ASSERT_GT(child, 0);
    EXPECT_EQ(cgroupOf(child), own);

    ASSERT_EQ(memorystatus_set_cpu_weight(target.pid(), 0), 0) << strerror(errno);
    EXPECT_EQ(cgroupOf(target.pid()), home_->path());
    EXPECT_EQ(cgroupOf(child), home_->path());
    EXPECT_FALSE(exists(folder));
    EXPECT_EQ(weightOf(target.pid()), 0u);
    EXPECT_EQ(cpuHomeOf(target.pid()), "errno " + std::to_string(ENOENT));
  }
}

TEST_F(LinuxCpuWeight, WeightZeroForAProcessWithoutACgroupOfItsOwnChangesNothing) {
  SleepingChild bystander;
  moveTo(home_->path(), bystander.pid());
  // Handing back what was not taken is a success, and the process is not moved.
  EXPECT_EQ(memorystatus_set_cpu_weight(bystander.pid(), 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(bystander.pid()), home_->path());
  EXPECT_EQ(weightOf(bystander.pid()), 0u);
}

TEST_F(LinuxCpuWeight, TheTopWeighsTheSumOfItsCgroupsWithinTheFilesRange) {
  SleepingChild first;
  SleepingChild second;
  SleepingChild third;
  const ProcessIdentity a = identityOf(first.pid());
  const ProcessIdentity b = identityOf(second.pid());
  const ProcessIdentity c = identityOf(third.pid());
  // The range and default of the file differ by version: cpu.weight ends at 10000 and starts at
  // 100, cpu.shares ends at 262144 and starts at 1024.
  const uint64_t fileMax = tree_.unified ? 10000 : 262144;
  const uint64_t unset = tree_.unified ? 100 : 1024;
  // The steps build on one another. On v1 the top goes 71755, 71865, 3231, 3231, 110, 88871,
  // 177522, then 262144 because three times 88761 is 266283, and back down over 177522 and 88761
  // to the default 1024.
  const struct {
    const char *step;
    ProcessIdentity who;
    uint32_t weight;
  } steps[] = {
      {"one at nice -19", a, 71755},         {"and one at nice 10", b, 110},
      {"the first at nice -5 now", a, 3121}, {"the third handed back before it had one", c, 0},
      {"the first handed back", a, 0},       {"three at nice -20 pass the maximum", a, 88761},
      {"", b, 88761},                        {"", c, 88761},
      {"all handed back: the default", a, 0}, {"", b, 0},
      {"", c, 0},
  };
  // The test's own record of who holds what. Setting a weight again replaces the old one, so the
  // first process counts once after its change to 3121.
  std::map<pid_t, uint32_t> held;
  for (const auto &step : steps) {
    SCOPED_TRACE(std::string(step.step) + " pid " + std::to_string(step.who.pid));
    ASSERT_EQ(setWeightIn(private_, step.who, step.weight), 0) << strerror(errno);
    if (step.weight == 0) {
      held.erase(step.who.pid);
    } else {
      held[step.who.pid] = step.weight;
    }
    uint64_t sum = 0;
    // Adds up the converted file values, since those are what the cgroups below the top hold.
    for (const auto &[pid, weight] : held) sum += std::stoull(inFile(weight));
    // With nothing held the top returns to the default, not to a sum of 0, which lies below the
    // files' range.
    EXPECT_EQ(topWeight(), std::to_string(held.empty() ? unset : std::min(sum, fileMax)));
  }
}

TEST_F(LinuxCpuWeight, EachHierarchySendsTheProcessBackWhereItCameFromThere) {
  CgroupTree memory;
  // On v2 a process is in one cgroup for all controllers, so it could not have two different
  // homes.
  if (tree_.unified || findMemoryCgroupTree(memory) != 0 || memory.unified) {
    GTEST_SKIP() << "needs separate v1 memory and cpu hierarchies";
  }
  // Declared before the target so that it is destroyed after it; removing the cgroup with the
  // process still inside would fail.
  ScratchCgroup memoryHome(memory, "vantrell-test-memory-home");
  SleepingChild target;
  moveTo(home_->path(), target.pid());
  ASSERT_TRUE(moveInto(memory, memoryHome.path(), target.pid())) << strerror(errno);
  memorystatus_memlimit_properties_t limits{64, MEMORYSTATUS_MEMLIMIT_ATTR_FATAL, 0, 0};
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, target.pid(), 0, &limits, sizeof limits), 0)
      << strerror(errno);
  ASSERT_EQ(memorystatus_set_cpu_weight(target.pid(), 71755), 0) << strerror(errno);
  const std::string own = tree_.ourCgroupFor(identityOf(target.pid()));
  // The name comes from the process's identity, so both hierarchies use the same path, and the
  // controller passed to the lookup tells them apart.
  EXPECT_EQ(cgroupIn(target.pid(), "memory", false), own);
  EXPECT_EQ(cgroupOf(target.pid()), own);
  EXPECT_EQ(cpuHomeOf(target.pid()), home_->path());
  char memoryHomeText[4096];
  ASSERT_EQ(memorystatus_memory_cgroup_home(target.pid(), memoryHomeText, sizeof memoryHomeText), 0);
  EXPECT_EQ(memoryHomeText, memoryHome.path());

  // Handing back the weight leaves the memory cgroup alone, and the other way round.
  ASSERT_EQ(memorystatus_set_cpu_weight(target.pid(), 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(target.pid()), home_->path());
  EXPECT_EQ(cgroupIn(target.pid(), "memory", false), own);
  ASSERT_EQ(memorystatus_set_cpu_weight(target.pid(), 110), 0) << strerror(errno);
  // All-zero limits hand the memory cgroup back, as weight 0 does for the cpu one.
  limits = {};
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, target.pid(), 0, &limits, sizeof limits), 0);
  EXPECT_EQ(cgroupIn(target.pid(), "memory", false), memoryHome.path());
  EXPECT_EQ(cgroupOf(target.pid()), own);
  ASSERT_EQ(memorystatus_set_cpu_weight(target.pid(), 0), 0) << strerror(errno);
  EXPECT_EQ(cgroupOf(target.pid()), home_->path());
}

// Killing the target leaves its child in the cgroup, so the release has a live process to move and
// needs to know where to.
TEST_F(LinuxCpuWeight, WhatAGoneTargetLeftGoesToTheHomeToldAfterARestart) {
  SleepingChild target;
  moveTo(home_->path(), target.pid());
  const ProcessIdentity identity = identityOf(target.pid());
  ASSERT_EQ(setWeightIn(private_, identity, 71755), 0) << strerror(errno);
  pid_t child = target.startChild();
  ASSERT_GT(child, 0);
  // A new run knows no home until it is told one.
  dropCgroup(private_, private_.ourCgroupFor(identity));
  // Told while the target still lives, so the home is known by the time the cgroup counts as gone.
  ASSERT_EQ(adoptHomeOfCgroupFor(private_, identity, home_->path()), 0) << strerror(errno);
  target.killAndReap();
  // One cgroup was released. The child's new place and the empty list below show that it was
  // emptied before it was removed.
  EXPECT_EQ(releaseGoneCgroups(private_), 1);
  EXPECT_EQ(cgroupOf(child), home_->path());
  EXPECT_TRUE(cgroupsOfOurs(private_).empty());
}

}  // namespace
}  // namespace memorystatus_linux
