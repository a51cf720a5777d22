// The installed daemon holding whole apps on real processes: a flatpak app (a process whose root
// carries a .flatpak-info, with children of other names) is held whole in one cgroup of ours, a
// process joining it later is moved in with one line, and a target named by a process name takes
// every copy only with AllProcesses on. Needs root and a usable memory controller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cgroup_tree.h"
#include "daemon_tree.h"
#include "process_identity.h"

using plist::Dictionary;
using namespace memorystatus_linux;
namespace fs = std::filesystem;

namespace {

// A flatpak's sandbox as the daemon sees it: processes in a mount namespace of their own whose
// root has the app's .flatpak-info bound at it. Every process started is killed when it goes.
class FlatpakSandbox {
 public:
  explicit FlatpakSandbox(const std::string &appId)
      : root_(fs::temp_directory_path() / ("vantrell-sandbox-" + std::to_string(getpid()))),
        info_(fs::temp_directory_path() / ("vantrell-sandbox-info-" + std::to_string(getpid()))) {
    fs::create_directories(root_);
    std::ofstream(info_) << "[Application]\nname=" << appId << "\n";
    std::ofstream(root_ / ".flatpak-info");  // the mount point
  }
  ~FlatpakSandbox() {
    for (const pid_t pid : started_) ::kill(pid, SIGKILL);
    for (const pid_t pid : started_) waitpid(pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove(info_, ignored);
  }

  // A process named `name` in the sandbox with children named `children`; their pids, its own first.
  std::vector<pid_t> start(const std::string &name, const std::vector<std::string> &children = {}) {
    int ready[2];
    if (pipe(ready) != 0) return {};
    const pid_t leader = fork();
    if (leader == 0) {
      close(ready[0]);
      enter(name);
      for (const std::string &child : children) {
        if (fork() == 0) {
          prctl(PR_SET_NAME, child.c_str());
          report(ready[1]);
        }
      }
      report(ready[1]);
    }
    close(ready[1]);
    started_.push_back(leader);
    std::vector<pid_t> pids;
    pid_t pid = 0;
    while (pids.size() < children.size() + 1 && read(ready[0], &pid, sizeof pid) == sizeof pid) pids.push_back(pid);
    close(ready[0]);
    std::erase(pids, leader);
    started_.insert(started_.end(), pids.begin(), pids.end());
    pids.insert(pids.begin(), leader);
    return pids;
  }

 private:
  void enter(const std::string &name) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(info_.c_str(), (root_ / ".flatpak-info").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        chroot(root_.c_str()) != 0 || chdir("/") != 0) {
      _exit(1);
    }
    prctl(PR_SET_NAME, name.c_str());
  }
  [[noreturn]] static void report(int fd) {
    const pid_t self = getpid();
    if (write(fd, &self, sizeof self) != sizeof self) _exit(1);
    close(fd);
    for (;;) pause();
  }

  fs::path root_;
  fs::path info_;
  std::vector<pid_t> started_;
};

std::string cgroupOf(const CgroupTree &tree, pid_t pid) {
  std::string path;
  return cgroupOfProcess(tree, pid, path) == 0 ? path : "gone";
}

// 0 without an entry; an entry without "c" holds one process.
int64_t heldCount(const DaemonTree &tree, const std::string &name) {
  const std::optional<Dictionary> entry = tree.statusEntry(name);
  if (!entry) return 0;
  const plist::Value *count = plist::find(*entry, "c");
  return count ? count->integerValue().value_or(0) : 1;
}

size_t linesWith(const DaemonTree &tree, const std::string &text) {
  const std::vector<std::string> lines = tree.logLines();
  return std::count_if(lines.begin(), lines.end(), [&](const std::string &line) { return line.find(text) != std::string::npos; });
}

TEST(DaemonWholeApps, AFlatpakAppIsHeldWholeInOneCgroup) {
  if (geteuid() != 0) GTEST_SKIP() << "a sandbox and other processes' cgroups need root";
  CgroupTree cgroups;
  if (findMemoryCgroupTree(cgroups) != 0) GTEST_SKIP() << "no memory cgroup controller on this machine";
  const std::string app = "org.example.Whole" + std::to_string(getpid());
  FlatpakSandbox sandbox(app);
  const std::vector<pid_t> pids = sandbox.start("flatmain", {"flatrender", "flatnet"});
  ASSERT_EQ(pids.size(), 3u);
  ProcessIdentity first;
  ASSERT_TRUE(readProcessIdentity(pids[0], first));
  const std::string ours = cgroups.ourCgroupFor(first);

  DaemonTree tree;
  const Dictionary limited = {{"MemLimitActive", 64}, {"NiceValue", 5}, {"JetsamPriority", -1}};
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{app, limited}}}});
  tree.startDaemon();
  ASSERT_TRUE(waitFor([&] { return heldCount(tree, app) == 3; })) << tree.log();
  for (const pid_t pid : pids) {
    SCOPED_TRACE(pid);
    EXPECT_EQ(cgroupOf(cgroups, pid), ours);
    EXPECT_EQ(niceOf(pid), 5);
  }
  // The lines of a takeover are the first process's alone.
  EXPECT_EQ(linesWith(tree, "已启动 PID:"), 1u) << tree.log();
  EXPECT_EQ(tree.statusEntry(app)->at("pid").integerValue(), pids[0]);

  // Launched separately, a process of the app is moved in at once, with one line.
  const pid_t joiner = sandbox.start("flatjoin").at(0);
  EXPECT_TRUE(waitFor([&] { return cgroupOf(cgroups, joiner) == ours && niceOf(joiner) == 5; })) << tree.log();
  EXPECT_TRUE(waitFor([&] { return heldCount(tree, app) == 4; })) << tree.log();
  EXPECT_TRUE(tree.logHas("[守护] 目标: " + app + " 新进程 PID: " + std::to_string(joiner) + " 已并入应用 (共 4 个进程)"))
      << tree.log();
  // Two joining within a second are told once.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const pid_t second = sandbox.start("flatjoin2").at(0);
  const pid_t third = sandbox.start("flatjoin3").at(0);
  EXPECT_TRUE(waitFor([&] { return heldCount(tree, app) == 6; })) << tree.log();
  EXPECT_EQ(cgroupOf(cgroups, second), ours);
  EXPECT_EQ(cgroupOf(cgroups, third), ours);
  EXPECT_EQ(linesWith(tree, "已并入应用"), 2u) << tree.log();

  // Handed back, every process leaves our cgroup, which goes.
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{}}});
  tree.postApply();
  for (const pid_t pid : {pids[0], pids[1], pids[2], joiner, second, third}) {
    SCOPED_TRACE(pid);
    EXPECT_TRUE(waitFor([&] { return !cgroups.isOurs(cgroupOf(cgroups, pid)) && niceOf(pid) == 0; })) << tree.log();
  }
  struct stat info;
  EXPECT_TRUE(waitFor([&] { return stat(cgroups.folderOf(ours).c_str(), &info) != 0; })) << "a cgroup of ours is left";
}

TEST(DaemonWholeApps, AProcessNameTakesEveryCopyOnlyWithAllProcesses) {
  if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes only as root";
  DaemonTree tree;
  const std::string name = "ap" + std::to_string(getpid());
  std::vector<pid_t> pids = {tree.startTarget(name), tree.startTarget(name), tree.startTarget(name)};
  std::sort(pids.begin(), pids.end());
  const Dictionary lowestOnly = {{"NiceValue", 3}, {"JetsamPriority", -1}};
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{name, lowestOnly}}}});
  tree.startDaemon();
  ASSERT_TRUE(waitFor([&] { return heldCount(tree, name) == 1; })) << tree.log();
  EXPECT_EQ(tree.statusEntry(name)->count("c"), 0u);
  EXPECT_EQ(niceOf(pids[0]), 3);
  EXPECT_EQ(niceOf(pids[1]), 0);
  EXPECT_EQ(niceOf(pids[2]), 0);

  Dictionary every = lowestOnly;
  every["AllProcesses"] = true;
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{name, every}}}});
  tree.postApply();
  ASSERT_TRUE(waitFor([&] { return heldCount(tree, name) == 3; })) << tree.log();
  for (const pid_t pid : pids) EXPECT_EQ(niceOf(pid), 3) << pid;
  EXPECT_EQ(tree.statusEntry(name)->at("pid").integerValue(), pids[0]);
}

TEST(DaemonWholeApps, ACheckTickPutsEveryHeldProcessBack) {
  if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes only as root";
  DaemonTree tree;
  const std::string name = "ck" + std::to_string(getpid());
  std::vector<pid_t> pids = {tree.startTarget(name), tree.startTarget(name)};
  std::sort(pids.begin(), pids.end());
  const Dictionary settings = {{"NiceValue", 4}, {"JetsamPriority", -1}, {"AllProcesses", true}, {"CheckInterval", 1}};
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{name, settings}}}});
  tree.startDaemon();
  ASSERT_TRUE(waitFor([&] { return heldCount(tree, name) == 2 && niceOf(pids[1]) == 4; })) << tree.log();

  // Changed from outside, the app's second process is put back by the next tick.
  ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(pids[1]), 0), 0);
  EXPECT_TRUE(waitFor([&] { return niceOf(pids[1]) == 4; })) << tree.log();
  EXPECT_EQ(niceOf(pids[0]), 4);
}

}  // namespace
