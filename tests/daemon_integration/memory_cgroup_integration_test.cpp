// The installed daemon and the memory cgroups on real processes: a target running in another
// cgroup is limited in a cgroup of ours and, once removed from the configuration, is back in its
// own cgroup with no cgroup of ours left. Needs root and a usable memory controller.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cgroup_tree.h"
#include "daemon_tree.h"
#include "kernel_file.h"
#include "process_identity.h"

using plist::Dictionary;
using namespace memorystatus_linux;

namespace {

// A cgroup outside our tree for the target to come from; removed when the test is done.
class HomeCgroup {
 public:
  explicit HomeCgroup(const CgroupTree &tree)
      : tree_(tree), path_(joinPath(tree.mountRoot, "vantrell-itest-home." + std::to_string(getpid()))) {
    made_ = mkdir(tree_.folderOf(path_).c_str(), 0755) == 0;
  }
  ~HomeCgroup() {
    if (made_) rmdir(tree_.folderOf(path_).c_str());
  }
  bool made() const { return made_; }
  const std::string &path() const { return path_; }

 private:
  const CgroupTree &tree_;
  std::string path_;
  bool made_ = false;
};

std::string cgroupOf(const CgroupTree &tree, pid_t pid) {
  std::string path;
  return cgroupOfProcess(tree, pid, path) == 0 ? path : "gone";
}

TEST(DaemonMemoryCgroups, ALimitedTargetGoesBackHomeWhenRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes' cgroups only as root";
  CgroupTree cgroups;
  if (findMemoryCgroupTree(cgroups) != 0) GTEST_SKIP() << "no memory cgroup controller on this machine";
  HomeCgroup home(cgroups);
  ASSERT_TRUE(home.made()) << strerror(errno);
  DaemonTree tree;
  const std::string name = "vm" + std::to_string(getpid());
  const pid_t target = tree.startTarget(name);
  ASSERT_TRUE(moveInto(cgroups, home.path(), target)) << strerror(errno);
  ProcessIdentity identity;
  ASSERT_TRUE(readProcessIdentity(target, identity));
  const std::string ours = cgroups.ourCgroupFor(identity);

  const Dictionary limited = {{"MemLimitActive", 64}, {"MemLimitInactive", 32}, {"JetsamPriority", -1}};
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{name, limited}}}});
  tree.startDaemon();
  ASSERT_TRUE(waitFor([&] { return tree.logHas("[守护] " + name + " PID:" + std::to_string(target) + " 完成"); }))
      << tree.log();
  EXPECT_TRUE(tree.logHas("[内存限制] 目标 Act:64 Inact:32 | 最终 Act:64 Inact:32 -> [成功]")) << tree.log();
  EXPECT_EQ(cgroupOf(cgroups, target), ours);

  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{}}});
  tree.postApply();
  ASSERT_TRUE(waitFor([&] { return tree.logHas("[恢复] 目标: " + name + " PID: " + std::to_string(target)); }))
      << tree.log();
  EXPECT_TRUE(waitFor([&] { return cgroupOf(cgroups, target) == home.path(); })) << cgroupOf(cgroups, target);
  struct stat info;
  // The cgroup goes right after the move home, on the daemon's worker: wait for it too.
  EXPECT_TRUE(waitFor([&] { return stat(cgroups.folderOf(ours).c_str(), &info) != 0; })) << "a cgroup of ours is left";
}

}  // namespace
