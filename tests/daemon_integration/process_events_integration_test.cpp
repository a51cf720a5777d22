// The installed daemon taking targets over from the system's process events: no notification,
// no timer, no patrol in any of these cases. And the same daemon without the right to listen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>
#include <linux/netlink.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "configuration.h"
#include "daemon_tree.h"
#include "process_name.h"

using plist::Dictionary;

namespace {

std::string uniqueName(char tag) { return std::string("ve") + tag + std::to_string(getpid()); }

using test_support::commOf;

std::string doneLine(const std::string &name, pid_t pid) { return "[守护] " + name + " PID:" + std::to_string(pid) + " 完成"; }

constexpr uid_t kNobody = 65534;

// The process events the kernel dropped for want of room in the process's event socket (its
// netlink connector socket, found by inode).
uint64_t eventsDroppedFor(pid_t pid) {
  std::set<std::string> sockets;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string link = std::filesystem::read_symlink(entry.path(), error).string();
    if (link.rfind("socket:[", 0) == 0) sockets.insert(link.substr(8, link.size() - 9));
  }
  std::ifstream table("/proc/net/netlink");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    // sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode
    std::istringstream fields(line);
    std::string sk, protocol, port, groups, rmem, wmem, dump, locks, drops, inode;
    fields >> sk >> protocol >> port >> groups >> rmem >> wmem >> dump >> locks >> drops >> inode;
    if (protocol == std::to_string(NETLINK_CONNECTOR) && sockets.count(inode) != 0) return std::stoull(drops);
  }
  return 0;
}

void appendBigEndian(std::string &out, uint64_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xFF));
}

// {"Filler": [s, s, ... s]}: 16000 references to one 1900-byte string, 33 KB that unfold to
// 30 MB, within what the reader takes.
std::string unfoldingBinaryPlist() {
  constexpr uint64_t kCopies = 16000, kLength = 1900;
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  offsets.push_back(out.size());  // 0: the dictionary
  out += "\xD1";
  appendBigEndian(out, 1, 2);
  appendBigEndian(out, 2, 2);
  offsets.push_back(out.size());  // 1: its key
  out += "\x56"
         "Filler";
  offsets.push_back(out.size());  // 2: the array
  out += "\xAF\x11";
  appendBigEndian(out, kCopies, 2);
  for (uint64_t i = 0; i < kCopies; ++i) appendBigEndian(out, 3, 2);
  offsets.push_back(out.size());  // 3: the string
  out += "\x5F\x11";
  appendBigEndian(out, kLength, 2);
  out.append(kLength, 'x');
  const uint64_t table = out.size();
  for (const uint64_t offset : offsets) appendBigEndian(out, offset, 4);
  out.append(6, '\0');
  out.push_back(4);  // offset size
  out.push_back(2);  // reference size
  appendBigEndian(out, offsets.size(), 8);
  appendBigEndian(out, 0, 8);
  appendBigEndian(out, table, 8);
  return out;
}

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

// Another user renames processes in a loop from an app folder whose Info.plist (no identifier)
// is 33 KB of binary property list that unfolds to 30 MB, touching it at each rename. A target
// started while the daemon's event socket overflows is taken over by the pass that follows.
TEST_F(ProcessEventsIntegration, ATargetStartedInAnotherUsersRenameFloodIsTakenOverAfterIt) {
  DaemonTree tree;
  // A tree that others may enter, as the real jailbreak root is; the app folder is theirs.
  std::filesystem::permissions(tree.root(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
  const std::string app = tree.root() + "/Applications/Flood.app", infoPlist = app + "/Info.plist";
  std::filesystem::create_directories(app);
  std::filesystem::copy_file(RENAMING_FLOOD, app + "/Flood");
  std::ofstream(infoPlist, std::ios::binary) << unfoldingBinaryPlist();
  ASSERT_EQ(chown(app.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(infoPlist.c_str(), kNobody, kNobody), 0);
  const std::string name = uniqueName('f');
  configureAndStart(tree, Dictionary{{name, Dictionary{{"NiceValue", 5}}}});

  std::vector<pid_t> flooders;
  for (int i = 0; i < 2; ++i) {
    flooders.push_back(fork());
    if (flooders.back() == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
          setresuid(kNobody, kNobody, kNobody) != 0) {
        _exit(126);
      }
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execl((app + "/Flood").c_str(), "Flood", infoPlist.c_str(), "60", static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  // The daemon keeps up with the flood, or its socket overflows: then the daemon has had time
  // for a pass asked for right then (each read of that Info.plist would cost it about 0.5 s),
  // and the target starts while events are still being dropped.
  if (waitFor([&] { return eventsDroppedFor(tree.daemonPid()) > 0; })) std::this_thread::sleep_for(std::chrono::seconds(3));
  const pid_t target = tree.startTarget(name);
  // The flood goes on a little past the start, dropping events still when it overflows.
  const uint64_t dropped = eventsDroppedFor(tree.daemonPid());
  waitFor([&] { return eventsDroppedFor(tree.daemonPid()) > dropped; }, std::chrono::seconds(2));
  for (const pid_t flooder : flooders) tree.kill(flooder);
  const auto floodEnded = std::chrono::steady_clock::now();

  ASSERT_TRUE(waitFor([&] { return tree.logHas(doneLine(name, target)); }, std::chrono::seconds(30))) << tree.log();
  RecordProperty("ms_from_flood_end_to_applied",
                 int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - floodEnded).count()));
  RecordProperty("events_dropped", std::to_string(eventsDroppedFor(tree.daemonPid())));
  EXPECT_EQ(niceOf(target), 5);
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
