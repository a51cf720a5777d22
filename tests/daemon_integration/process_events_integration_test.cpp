// The installed daemon taking targets over from the system's process events: no notification,
// no timer, no patrol in any of these cases. And the same daemon without the right to listen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "configuration.h"
#include "daemon_tree.h"

using plist::Dictionary;

namespace {

std::string uniqueName(char tag) { return std::string("ve") + tag + std::to_string(getpid()); }

std::string commOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::string doneLine(const std::string &name, pid_t pid) { return "[守护] " + name + " PID:" + std::to_string(pid) + " 完成"; }

// A forked copy of this test that renames itself to `name` with prctl, as a program may do at
// any time; killed and reaped when it goes.
class RenamedProcess {
 public:
  explicit RenamedProcess(const std::string &name) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      prctl(PR_SET_NAME, name.c_str());
      for (;;) pause();
    }
  }
  ~RenamedProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  RenamedProcess(const RenamedProcess &) = delete;
  RenamedProcess &operator=(const RenamedProcess &) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// The tree's daemon as the system starts it, but without CAP_NET_ADMIN (as in a container or a
// hardened service): root that may not listen to process events.
class DaemonWithoutNetAdmin {
 public:
  explicit DaemonWithoutNetAdmin(const DaemonTree &tree) {
    const std::string program = tree.root() + "/usr/bin/vantrelld";
    pid_ = fork();
    if (pid_ == 0) {
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
      if (prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0) != 0) _exit(126);
      char *const argv[] = {const_cast<char *>("vantrelld"), nullptr};
      char *const environment[] = {nullptr};
      execve(program.c_str(), argv, environment);
      _exit(127);
    }
  }
  ~DaemonWithoutNetAdmin() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  DaemonWithoutNetAdmin(const DaemonWithoutNetAdmin &) = delete;
  DaemonWithoutNetAdmin &operator=(const DaemonWithoutNetAdmin &) = delete;

 private:
  pid_t pid_ = 0;
};

class ProcessEventsIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "process events and other processes' settings need root";
  }

  // A target that runs from the start: once its first application is logged, the daemon's first
  // pass is over and whatever starts later is found only by events.
  void configureAndStart(DaemonTree &tree, const Dictionary &targets) {
    const pid_t anchor = tree.startTarget(anchorName);
    Dictionary all = targets;
    all[anchorName] = Dictionary{{"NiceValue", 1}};
    tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", all}});
    tree.startDaemon();
    ASSERT_TRUE(waitFor([&] { return tree.logHas(doneLine(anchorName, anchor)); })) << tree.log();
  }

  const std::string anchorName = uniqueName('a');
};

}  // namespace

TEST_F(ProcessEventsIntegration, ATargetStartedLaterIsTakenOverAndItsExitCleared) {
  DaemonTree tree;
  const std::string name = uniqueName('t');
  configureAndStart(tree, Dictionary{{name, Dictionary{{"NiceValue", 7}, {"JetsamPriority", 30}}}});

  const pid_t target = tree.startTarget(name);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(doneLine(name, target)); })) << tree.log();
  EXPECT_TRUE(tree.logHas("[进程] 目标: " + name + " 已启动 PID: " + std::to_string(target) + " "));
  EXPECT_EQ(niceOf(target), 7);
  EXPECT_EQ(oomScoreAdjOf(target), 700);
  EXPECT_TRUE(waitFor([&] { return tree.statusEntry(name) == Dictionary{{"pid", target}, {"n", 7}, {"p", 30}}; }));

  tree.kill(target);
  ASSERT_TRUE(waitFor([&] { return tree.logHas("[进程] 目标: " + name + " 已退出"); })) << tree.log();
  EXPECT_TRUE(waitFor([&] { return !tree.statusEntry(name).has_value(); }));
}

TEST_F(ProcessEventsIntegration, AProcessRenamedToATargetIsTakenOver) {
  DaemonTree tree;
  const std::string name = uniqueName('r');
  configureAndStart(tree, Dictionary{{name, Dictionary{{"NiceValue", 6}}}});

  RenamedProcess renamed(name);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(doneLine(name, renamed.pid())); })) << tree.log();
  EXPECT_EQ(commOf(renamed.pid()), name);
  EXPECT_EQ(niceOf(renamed.pid()), 6);
}

// Another user's app folders with an Info.plist that is a FIFO, a link to /dev/zero or 50 MB: the
// first pass completes and later starts are still taken over.
TEST_F(ProcessEventsIntegration, HostileAppFoldersStopNeitherPassesNorEvents) {
  DaemonTree tree;
  const struct {
    const char *name;
    void (*make)(const std::string &path);
  } folders[] = {
      {"Fifo", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"Zero", [](const std::string &path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
      {"Huge",
       [](const std::string &path) {
         std::ofstream(path) << "<?xml";
         ASSERT_EQ(truncate(path.c_str(), 50l << 20), 0);
       }},
  };
  std::vector<pid_t> apps;
  for (const auto &folder : folders) {
    const std::string app = tree.root() + "/Applications/" + folder.name + ".app";
    std::filesystem::create_directories(app);
    std::filesystem::copy_file("/bin/sleep", app + "/" + folder.name);
    folder.make(app + "/Info.plist");
    apps.push_back(fork());
    if (apps.back() == 0) {
      execl((app + "/" + folder.name).c_str(), folder.name, "600", static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  const std::string name = uniqueName('h');
  configureAndStart(tree, Dictionary{{name, Dictionary{{"NiceValue", 2}}}, {"com.example.hostile", Dictionary{}}});

  const pid_t target = tree.startTarget(name);
  EXPECT_TRUE(waitFor([&] { return tree.logHas(doneLine(name, target)); })) << tree.log();
  for (const pid_t app : apps) tree.kill(app);
}

TEST_F(ProcessEventsIntegration, WithoutProcessEventsTheDaemonSaysSoAndPassesStillWork) {
  DaemonTree tree;
  const std::string running = uniqueName('p'), later = uniqueName('l');
  const pid_t first = tree.startTarget(running);
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{running, Dictionary{{"NiceValue", 4}}}}}});
  DaemonWithoutNetAdmin daemon(tree);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(doneLine(running, first)); })) << tree.log();
  EXPECT_EQ(niceOf(first), 4);
  const std::string line = "[守护] 进程事件不可用 (err:1)，新启动的目标只在应用配置、定时检测和 1800s 巡检时发现";
  const std::vector<std::string> lines = tree.logLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << tree.log();

  // Found by the pass a notification asks for.
  const pid_t second = tree.startTarget(later);
  tree.writeConfiguration({{"Enabled", true},
                           {"AppConfigs", Dictionary{{running, Dictionary{{"NiceValue", 4}}},
                                                     {later, Dictionary{{"NiceValue", 3}}}}}});
  tree.postApply();
  ASSERT_TRUE(waitFor([&] { return tree.logHas(doneLine(later, second)); })) << tree.log();
  EXPECT_EQ(niceOf(second), 3);
}
