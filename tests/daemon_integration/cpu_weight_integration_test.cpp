// The installed daemon and the CPU weight on real processes: a target given a nice value other
// than 0 carries the kernel's weight of it in a cpu cgroup of its own, the top of our tree weighs
// at least as much, and nice 0 or a clean stop sends it back to the cpu cgroup it came from.
// Needs root and a usable cpu controller.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgroup_tree.h"
#include "daemon_tree.h"
#include "kernel_file.h"
#include "process_identity.h"

using plist::Dictionary;
using namespace memorystatus_linux;

namespace {

std::string cgroupOf(const CgroupTree &tree, pid_t pid) {
  std::string path;
  return cgroupOfProcess(tree, pid, path) == 0 ? path : "gone";
}

uint64_t weightIn(const CgroupTree &tree, const std::string &cgroup) {
  return strtoull(readText(joinPath(tree.folderOf(cgroup), tree.unified ? "cpu.weight" : "cpu.shares")).c_str(),
                  nullptr, 10);
}

bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

TEST(DaemonCpuWeight, ANiceValueCarriesItsWeightUntilNiceZeroOrAStopSendsTheTargetHome) {
  if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes' cgroups only as root";
  CgroupTree cpu;
  if (findCpuCgroupTree(cpu) != 0) GTEST_SKIP() << "no cpu cgroup controller on this machine";
  if (cpu.unified) GTEST_SKIP() << "the weights below are the v1 ones";
  const std::string home = joinPath(cpu.mountRoot, "vantrell-itest-cpu-home." + std::to_string(getpid()));
  ASSERT_EQ(mkdir(cpu.folderOf(home).c_str(), 0755), 0) << strerror(errno);
  {
    DaemonTree tree;
    const std::string name = "vw" + std::to_string(getpid());
    const pid_t target = tree.startTarget(name);
    ASSERT_TRUE(moveInto(cpu, home, target)) << strerror(errno);
    ProcessIdentity identity;
    ASSERT_TRUE(readProcessIdentity(target, identity));
    const std::string ours = cpu.ourCgroupFor(identity);
    const std::string done = "[守护] " + name + " PID:" + std::to_string(target) + " 完成";
    auto configure = [&](int nice) {
      tree.writeConfiguration({{"Enabled", true},
                               {"AppConfigs", Dictionary{{name, Dictionary{{"NiceValue", nice}, {"JetsamPriority", -1}}}}}});
    };

    configure(-19);
    tree.startDaemon();
    ASSERT_TRUE(waitFor([&] { return tree.logHas(done); })) << tree.log();
    EXPECT_TRUE(tree.logHas("[CPU权重] 目标 nice:-19 权重:71755 -> [成功]")) << tree.log();
    EXPECT_EQ(cgroupOf(cpu, target), ours);
    EXPECT_EQ(weightIn(cpu, ours), 71755u);
    EXPECT_GE(weightIn(cpu, cpu.top), 71755u) << "the top weighs the sum of its cgroups";
    EXPECT_EQ(niceOf(target), -19);

    configure(0);
    tree.postApply();
    EXPECT_TRUE(waitFor([&] { return cgroupOf(cpu, target) == home; })) << cgroupOf(cpu, target);
    EXPECT_TRUE(waitFor([&] { return !exists(cpu.folderOf(ours)); })) << "a cgroup of ours is left";
    EXPECT_TRUE(waitFor([&] { return niceOf(target) == 0; }));

    configure(10);
    tree.postApply();
    ASSERT_TRUE(waitFor([&] { return tree.logHas("[CPU权重] 目标 nice:10 权重:110 -> [成功]"); })) << tree.log();
    EXPECT_EQ(cgroupOf(cpu, target), ours);
    ASSERT_EQ(kill(tree.daemonPid(), SIGTERM), 0);
    EXPECT_TRUE(waitFor([&] { return tree.logHas("[守护] 收到 SIGTERM，守护进程已停止"); })) << tree.log();
    EXPECT_EQ(cgroupOf(cpu, target), home);
    EXPECT_FALSE(exists(cpu.folderOf(ours)));
  }
  rmdir(cpu.folderOf(home).c_str());
}

}  // namespace
