// The installed daemon, started as the system starts it, on real processes in a private tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../support/configuration_reads.h"
#include "configuration.h"
#include "daemon_tree.h"

using plist::Dictionary;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string uniqueName(char tag) { return std::string("vi") + tag + std::to_string(getpid()); }

class DaemonIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes' standing only as root";
  }
};

TEST_F(DaemonIntegration, FirstStartWritesThePresetAndProtectsItself) {
  DaemonTree tree;
  const pid_t kbd = tree.startTarget("kbd");
  const pid_t daemon = tree.startDaemon();
  ASSERT_TRUE(waitFor([&] { return tree.logHas("[守护] Vantrell 后台守护进程初始化完成"); })) << tree.log();

  const std::vector<std::string> lines = tree.logLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "========================================");
  EXPECT_EQ(lines[1], "[配置] 已生成默认预设参数");
  EXPECT_EQ(lines[2], "[守护] PID:" + std::to_string(daemon));
  EXPECT_EQ(lines[3], "[系统] 设定进程优先级 -> [内核: 成功]");
  EXPECT_EQ(niceOf(daemon), -20);
  // 999 is out of range; 210 is either taken or refused for lack of permission, and a refusal
  // of that kind never makes the daemon take a lower band.
  const bool topTaken = tree.logHas("[系统] 设定内存优先级(210) -> [内核] 成功");
  EXPECT_TRUE(topTaken || tree.logHas("[系统] 设定内存优先级(210) -> [内核] 失败")) << tree.log();
  EXPECT_LE(oomScoreAdjOf(daemon), 0);

  EXPECT_EQ(tree.readConfiguration(), vantrell::defaultPreset());
  for (const char *file : {vantrell::kConfigFileName, vantrell::kLogFileName}) {
    struct stat info {};
    ASSERT_EQ(stat(tree.prefPath(file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 07777, 0644u) << file;
  }

  // The first pass finds the preset's keyboard process (some other "kbd" on the machine may be
  // listed first) and gives it the preset's nice value.
  ASSERT_TRUE(waitFor([&] { return tree.log().find("[进程] 目标: kbd 已启动 PID: ") != std::string::npos; }))
      << tree.log();
  if (tree.log().find("[进程] 目标: kbd 已启动 PID: " + std::to_string(kbd) + " \n") != std::string::npos) {
    EXPECT_TRUE(waitFor([&] { return niceOf(kbd) == -18; }));
  }
}

TEST_F(DaemonIntegration, AppliesFollowsAndRestoresRealProcesses) {
  DaemonTree tree;
  const std::string name = uniqueName('p');
  const std::string bundleId = "com.vantrell.test." + uniqueName('b');
  const pid_t target = tree.startTarget(name);
  const pid_t app = tree.startApp("Vt" + uniqueName('x'), bundleId);
  Dictionary settings = {{"NiceValue", 7}, {"JetsamPriority", 30}};
  tree.writeConfiguration({{"Enabled", true},
                           {"AppConfigs", Dictionary{{name, settings},
                                                     {bundleId, Dictionary{{"NiceValue", 3}, {"JetsamPriority", 50}}}}}});
  tree.startDaemon();

  const std::string targetDone = "[守护] " + name + " PID:" + std::to_string(target) + " 完成";
  const std::string appDone = "[守护] " + bundleId + " PID:" + std::to_string(app) + " 完成";
  ASSERT_TRUE(waitFor([&] { return tree.logHas(targetDone) && tree.logHas(appDone); })) << tree.log();
  EXPECT_EQ(niceOf(target), 7);
  EXPECT_EQ(oomScoreAdjOf(target), 700);  // band 30: ten adj per band below the foreground band 100
  EXPECT_EQ(niceOf(app), 3);
  EXPECT_EQ(oomScoreAdjOf(app), 500);
  // The status file is written once the pass is over, after its lines.
  EXPECT_TRUE(waitFor([&] { return tree.statusEntry(name) == Dictionary{{"pid", target}, {"n", 7}, {"p", 30}}; }));
  EXPECT_TRUE(waitFor([&] { return tree.statusEntry(bundleId) == Dictionary{{"pid", app}, {"n", 3}, {"p", 50}}; }));

  // Edited and notified: applied again.
  settings["NiceValue"] = 9;
  tree.writeConfiguration({{"Enabled", true},
                           {"AppConfigs", Dictionary{{name, settings},
                                                     {bundleId, Dictionary{{"NiceValue", 3}, {"JetsamPriority", 50}}}}}});
  tree.postApply();
  EXPECT_TRUE(waitFor([&] { return niceOf(target) == 9; }));
  EXPECT_TRUE(tree.logHas("[配置] 目标: " + name + " PID: " + std::to_string(target)));

  // Removed: handed back to nice 0 and the default band, status entry gone.
  tree.writeConfiguration(
      {{"Enabled", true}, {"AppConfigs", Dictionary{{bundleId, Dictionary{{"NiceValue", 3}, {"JetsamPriority", 50}}}}}});
  tree.postApply();
  ASSERT_TRUE(waitFor([&] { return tree.logHas("[守护] " + name + " PID:" + std::to_string(target)); })) << tree.log();
  EXPECT_TRUE(tree.logHas("[恢复] 目标: " + name + " PID: " + std::to_string(target)));
  EXPECT_EQ(niceOf(target), 0);
  EXPECT_EQ(oomScoreAdjOf(target), 0);
  EXPECT_TRUE(waitFor([&] { return !tree.statusEntry(name).has_value(); }));

  // The app exits: the exited line, and its entry dropped.
  tree.kill(app);
  tree.postApply();
  EXPECT_TRUE(waitFor([&] { return tree.logHas("[进程] 目标: " + bundleId + " 已退出"); })) << tree.log();
  // The line comes first, the status file right after it.
  EXPECT_TRUE(waitFor([&] { return !tree.statusEntry(bundleId).has_value(); }));
}

TEST_F(DaemonIntegration, ANotificationBurstGivesOnePass) {
  DaemonTree tree;
  const std::string name = uniqueName('q');
  const pid_t target = tree.startTarget(name);
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{name, Dictionary{{"NiceValue", 2}}}}}});
  tree.startDaemon();
  ASSERT_TRUE(waitFor([&] { return tree.logHas("[守护] " + name + " PID:" + std::to_string(target) + " 完成"); }));

  test_support::ConfigurationReads reads(tree.prefPath(vantrell::kConfigFileName));
  tree.postApply();
  std::this_thread::sleep_for(1s);
  const int onePass = reads.take();
  ASSERT_GT(onePass, 0);

  // Five posters at once: their posts land well inside one debounce even when starting a
  // program takes longer than the debounce on a loaded machine.
  tree.postApply(5);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(reads.take(), onePass);
}

TEST_F(DaemonIntegration, LogStaysReadableWhenClearedWhileWritten) {
  DaemonTree tree;
  const std::string name = uniqueName('l');
  tree.startTarget(name);
  // A one-second check timer keeps the daemon writing.
  Dictionary config = {{"Enabled", true}, {"AppConfigs", Dictionary{{name, Dictionary{{"CheckInterval", 1}}}}}};
  tree.writeConfiguration(config);
  tree.startDaemon();
  const std::string check = "[守护] 目标: " + name + " | 检测: 1s";
  auto checks = [&] {
    size_t count = 0;
    for (const std::string &line : tree.logLines()) count += line.rfind(check, 0) == 0;
    return count;
  };
  ASSERT_TRUE(waitFor([&] { return checks() >= 1; })) << tree.log();

  // Emptied from outside, as the pane does.
  ASSERT_EQ(truncate(tree.prefPath(vantrell::kLogFileName).c_str(), 0), 0);
  ASSERT_TRUE(waitFor([&] { return checks() >= 1; }));
  std::string text = tree.log();
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.substr(0, 1), "[");

  // Past the size limit at the next pass: emptied by the daemon, its line first.
  config["LogSizeLimit"] = 200;
  tree.writeConfiguration(config);
  tree.postApply();
  // One read of the lines per look: the daemon may empty the log between two.
  ASSERT_TRUE(waitFor([&] {
    const std::vector<std::string> lines = tree.logLines();
    return !lines.empty() && lines[0].find("已自动清空") != std::string::npos;
  })) << tree.log();
  EXPECT_EQ(tree.logLines()[0], "[守护] 日志大小超过设定限制(0.0MB)，已自动清空。");
  ASSERT_TRUE(waitFor([&] { return checks() >= 1; }));
  text = tree.log();
  EXPECT_EQ(text.find('\0'), std::string::npos);
  for (const std::string &line : tree.logLines()) EXPECT_EQ(line.find("[守护] 目标:"), line.rfind("[守护] 目标:"));
}

}  // namespace

namespace {

// A desktop-launched app: its process sits in the unit a desktop names after the app
// (`app-<launcher>-<app id>-<random>.scope`), here in the name=systemd hierarchy of cgroup v1.
TEST_F(DaemonIntegration, ALinuxAppIsFoundByTheAppIdInItsUnitsName) {
  const std::string hierarchy = "/sys/fs/cgroup/systemd";
  struct stat info {};
  if (stat((hierarchy + "/cgroup.procs").c_str(), &info) != 0) GTEST_SKIP() << "no name=systemd hierarchy here";
  const std::string appId = "org.example.Editor" + std::to_string(getpid());
  const std::string slice = hierarchy + "/vantrell-itest-" + std::to_string(getpid()) + ".slice";
  const std::string scope = slice + "/app-gnome-" + appId + "-4242.scope";
  ASSERT_TRUE(fs::create_directories(scope));
  DaemonTree tree;
  const pid_t app = tree.startTarget(uniqueName('u'));
  std::ofstream(scope + "/cgroup.procs") << app << "\n";
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{appId, Dictionary{{"NiceValue", 4}}}}}});
  tree.startDaemon();
  EXPECT_TRUE(waitFor([&] { return niceOf(app) == 4; })) << tree.log();
  EXPECT_TRUE(tree.logHas("[进程] 目标: " + appId + " 已启动 PID: " + std::to_string(app) + " ")) << tree.log();

  std::ofstream(hierarchy + "/cgroup.procs") << app << "\n";
  tree.kill(app);
  rmdir(scope.c_str());
  rmdir(slice.c_str());
}

}  // namespace
