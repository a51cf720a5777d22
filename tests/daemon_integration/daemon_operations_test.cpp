// The installed daemon as an administrator meets it: arguments, one copy per tree, signals,
// standard streams it was started with, and files and folders that change under it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>

#include "configuration.h"
#include "daemon_run.h"
#include "daemon_tree.h"

using plist::Dictionary;
namespace fs = std::filesystem;

namespace {

const std::string kStarted = "[守护] Vantrell 后台守护进程初始化完成";
const std::string kUsage = "usage: vantrelld [--help | --version]";
const std::string kRegisteredAgain = "[守护] 应用通知未在监听，已重新注册";

// The tag tells the tests of one run apart and the pid tells parallel runs apart, so no test waits
// on another's target: tag 'h' in test process 1234 gives "voh1234".
std::string uniqueName(char tag) { return std::string("vo") + tag + std::to_string(getpid()); }

// The folder under the tree where the daemon's socket for the apply notification appears. Its name
// is the notification's bytes in lowercase hex, two digits a byte, so 'a' (0x61) adds "61".
std::string applyNotificationFolder(const DaemonTree &tree) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Taken as unsigned, a byte above 0x7f still gives two indexes from 0 to 15; a negative char
  // would shift to a negative index into kDigits.
  for (const unsigned char byte : std::string(vantrell::kApplyNotification)) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return tree.root() + "/var/run/notify/" + hex;
}

// With the error_code overload a folder that does not exist lists as empty and counts 0, so
// callers can poll before the daemon has made it.
size_t socketsIn(const std::string &folder) {
  size_t count = 0;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) count += entry.is_socket();
  return count;
}

// Asks /proc what the descriptor is open on now; the result is empty if it is closed or the
// process is gone. Linux shows a renamed file under its new name and adds " (deleted)" to an
// unlinked one, so a match with a path means the descriptor is on the file that has that name now.
std::string linkOf(pid_t pid, int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string();
}

// False for a run that has not ended (nullopt from waitForExit) and for one ended by a signal, so
// a crash is not mistaken for an exit code.
bool exitedWith(const std::optional<int> &status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// Takes the raw wait status. What no signal ended must have exited, because DaemonRun calls
// waitpid without WUNTRACED or WCONTINUED and stops are not reported.
std::string describe(const std::optional<int> &status) {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "exit " + std::to_string(WEXITSTATUS(*status));
}

// An enabled configuration with a single target, its settings filed under the process name inside
// AppConfigs. Writing it again with other settings replaces the target's whole entry.
Dictionary configWith(const std::string &name, const Dictionary &settings) {
  return {{"Enabled", true}, {"AppConfigs", Dictionary{{name, settings}}}};
}

// The pid is part of the line, so a wait for it is met only by a pass over this very target and
// not by one over another process of the same name.
std::string appliedLine(const std::string &name, pid_t pid) {
  return "[守护] " + name + " PID:" + std::to_string(pid) + " 完成";
}

// The throwing overload is wanted: a folder that has vanished raises an exception and fails the
// test instead of passing for an empty one.
bool folderIsEmpty(const std::string &folder) { return fs::is_empty(folder); }

class DaemonOperations : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so the bodies can count on root
  // for their chown, setuid and cgroup steps.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes' standing only as root";
  }
};

// One tree serves all the cases, so the checks after the loop cover every run together. With two
// arguments the refusal names the second, even though the first alone would be accepted, and an
// empty argument is refused as ''.
TEST_F(DaemonOperations, AnswersHelpAndVersionAndRefusesAnyOtherArgument) {
  DaemonTree tree;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    bool usageOnOutput;
    std::string refused;  // the argument named on standard error, if refused
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, true, ""},
      {{"--version"}, 0, false, ""},
      {{"--bogus"}, 2, false, "--bogus"},
      {{"-h"}, 2, false, "-h"},
      {{""}, 2, false, ""},
      {{"--help", "--version"}, 2, false, "--version"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    DaemonRun run(tree, c.args);
    const std::optional<int> status = run.waitForExit();
    EXPECT_TRUE(exitedWith(status, c.exitCode)) << describe(status);
    const std::string out = run.standardOutput();
    if (c.exitCode == 0) {
      EXPECT_EQ(run.standardError(), "");
      if (c.usageOnOutput) {
        // rfind with position 0 can match only at the very start, so this is a prefix test; the
        // rest of the help text is left free.
        EXPECT_EQ(out.rfind(kUsage + "\n", 0), 0u) << out;
      } else {
        // Only the program name and the single line are fixed, so a new version number does not
        // break the test.
        EXPECT_EQ(out.rfind("vantrelld ", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
      }
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(run.standardError(), "vantrelld: unexpected argument '" + c.refused + "'\n" + kUsage + "\n");
    }
  }
  // Answered without starting: no log, no lock, no registration.
  EXPECT_FALSE(fs::exists(tree.prefPath(vantrell::kLogFileName)));
  EXPECT_FALSE(fs::exists(tree.root() + "/var/run/vantrelld.lock"));
  EXPECT_FALSE(fs::exists(applyNotificationFolder(tree)));
}

// The loser may write to its own standard error only. The shared log must still hold one start-up
// line and the notification folder one socket, which shows that it stopped before touching what
// the first copy uses.
TEST_F(DaemonOperations, ASecondCopyOnTheSameTreeSaysSoAndExitsNonZero) {
  DaemonTree tree;
  DaemonRun first(tree);
  // Without this wait the second copy could win the race for the lock and the roles would be
  // swapped.
  ASSERT_TRUE(waitFor([&] { return tree.logHas(kStarted); })) << tree.log();

  DaemonRun second(tree);
  const std::optional<int> status = second.waitForExit();
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << describe(status);
  EXPECT_EQ(second.errorLines(), std::vector<std::string>{"[守护] 另一个 vantrelld 已在运行 (锁: " + tree.root() +
                                                          "/var/run/vantrelld.lock)，本进程退出"});
  EXPECT_EQ(countOf(tree.logLines(), kStarted), 1u) << tree.log();
  EXPECT_EQ(socketsIn(applyNotificationFolder(tree)), 1u);
  EXPECT_TRUE(first.running());
}

// A child running as `uid` that opens `path` read-only and holds an exclusive flock on it until
// killed; its pid once it holds the lock, 0 when it could not open or lock the file.
pid_t holdLockAs(uid_t uid, const std::string &path) {
  // The child sends one byte through this pipe, 'y' or 'n', so the caller learns the outcome
  // without sleeping or guessing.
  int ready[2];
  if (pipe(ready) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // Groups go first and the user last: once setuid has given up root, the other two calls would
    // be refused.
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
    // flock asks for no write access, so any user who can open the file for reading can hold an
    // exclusive lock on it. LOCK_NB makes a lock already taken an immediate 'n' instead of a hang.
    const int fd = open(path.c_str(), O_RDONLY);
    const char held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1 || held != 'y') _exit(1);
    // The lock lives as long as the open descriptor, so the child sleeps with it open until the
    // caller kills it.
    pause();
    _exit(0);
  }
  // With the parent's copy of the write end closed, a child that dies before answering makes the
  // read below return 0, and held stays 'n'.
  close(ready[1]);
  char held = 'n';
  const bool answered = pid > 0 && read(ready[0], &held, 1) == 1;
  close(ready[0]);
  if (answered && held == 'y') return pid;
  // A failed fork leaves pid at -1, and kill(-1) would signal every process it may reach; hence
  // the test before the kill.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return 0;
}

// The lock is taken by another user before the daemon starts, and the daemon must start all the
// same. Afterwards the name must belong to a file of root's with mode 0600, which shuts other
// users out at open, before flock comes into it.
TEST_F(DaemonOperations, NoOtherUserCanHoldTheInstanceLock) {
  constexpr uid_t kNobody = 65534;
  DaemonTree tree;
  const std::string lock = tree.root() + "/var/run/vantrelld.lock";
  fs::create_directories(tree.root() + "/var/run");
  // An installed tree is open to every user's reading, as /var/jb is.
  fs::permissions(tree.root(), fs::perms(0755));
  // The lock file an older daemon left behind, readable by all; another user holds it.
  std::ofstream(lock).close();
  // Set explicitly because the umask may have taken bits from the mode the stream created the file
  // with.
  fs::permissions(lock, fs::perms(0644));
  const pid_t holder = holdLockAs(kNobody, lock);
  ASSERT_NE(holder, 0);

  DaemonRun run(tree);
  // The outcome is kept and checked only after the holder has been killed and reaped, so the child
  // is gone whatever the result.
  const bool started = waitFor([&] { return tree.logHas(kStarted); });
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(started) << tree.log() << run.standardError();
  EXPECT_TRUE(run.running());

  // lstat looks at the name itself, so a symbolic link put there would not pass for the lock file.
  // The mask 07777 takes in the setuid, setgid and sticky bits too.
  struct stat info {};
  ASSERT_EQ(lstat(lock.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(holdLockAs(kNobody, lock), 0) << "another user could open the running daemon's lock";
}

// The first value, 5, arrives through the pass at start-up and the second, 8, through the signal.
// Because the two differ, the final check cannot be met by what the first pass left.
TEST_F(DaemonOperations, HangUpRunsAnApplyPass) {
  DaemonTree tree;
  const std::string name = uniqueName('h');
  const pid_t target = tree.startTarget(name);
  tree.writeConfiguration(configWith(name, {{"NiceValue", 5}}));
  DaemonRun daemon(tree);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(appliedLine(name, target)); })) << tree.log();
  // Checked without waiting, so the daemon has to log the line only after the value is set.
  EXPECT_EQ(niceOf(target), 5);

  // Changed without a notification: only the signal makes the daemon look.
  tree.writeConfiguration(configWith(name, {{"NiceValue", 8}}));
  daemon.signal(SIGHUP);
  EXPECT_TRUE(waitFor([&] { return niceOf(target) == 8; })) << tree.log();
  EXPECT_TRUE(tree.logHas("[配置] 目标: " + name + " PID: " + std::to_string(target))) << tree.log();
  EXPECT_TRUE(daemon.running());
}

// Each signal gets a new tree and a new daemon. The one-second check timer is there to tempt the
// daemon into logging during shutdown: the stop line must come once and be the last.
TEST_F(DaemonOperations, TerminateAndInterruptEndCleanlyWithOneLine) {
  for (const auto &[signo, signalName] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(signalName);
    DaemonTree tree;
    const std::string name = uniqueName('t');
    const pid_t target = tree.startTarget(name);
    tree.writeConfiguration(configWith(name, {{"NiceValue", 3}, {"CheckInterval", 1}}));
    DaemonRun daemon(tree);
    ASSERT_TRUE(waitFor([&] { return tree.logHas(appliedLine(name, target)); })) << tree.log();
    ASSERT_EQ(socketsIn(applyNotificationFolder(tree)), 1u);

    daemon.signal(signo);
    const std::optional<int> status = daemon.waitForExit();
    EXPECT_TRUE(exitedWith(status, 0)) << describe(status);
    const std::vector<std::string> lines = tree.logLines();
    const std::string stopped = std::string("[守护] 收到 ") + signalName + "，守护进程已停止";
    EXPECT_EQ(countOf(lines, stopped), 1u) << tree.log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), stopped);
    // An orderly stop takes its socket away; one left behind would look like a live registration
    // to socketsIn.
    EXPECT_EQ(socketsIn(applyNotificationFolder(tree)), 0u);
  }
}

// DaemonRun restores the default action of SIGPIPE before exec, so a daemon that did not deal with
// the signal itself would die at its first write. exitedWith rejects such a death, as it accepts
// no status left by a signal.
TEST_F(DaemonOperations, ABrokenPipeBehindItsStreamsDoesNotKillIt) {
  DaemonTree tree;
  // No Preferences folder, so no log: every line goes to the pipe nobody reads.
  fs::remove_all(tree.root() + "/var/mobile/Library/Preferences");
  DaemonRun daemon(tree, {}, DaemonRun::Streams::brokenPipe);
  // The registration comes after the start-up lines, which were written into the pipe.
  ASSERT_TRUE(waitFor([&] { return socketsIn(applyNotificationFolder(tree)) == 1; }));
  // The apply pass and the stop give the daemon more to say after start-up, while the pipe is
  // still broken.
  daemon.signal(SIGHUP);
  daemon.signal(SIGTERM);
  const std::optional<int> status = daemon.waitForExit();
  EXPECT_TRUE(exitedWith(status, 0)) << describe(status);
}

// open returns the lowest free number, so a daemon started with 0 to 2 closed gets those numbers
// for the first files it opens. Anything later printed to standard error would then land in one of
// these files.
TEST_F(DaemonOperations, StartedWithItsStandardStreamsClosedItStillLogs) {
  DaemonTree tree;
  const std::string name = uniqueName('c');
  const pid_t target = tree.startTarget(name);
  tree.writeConfiguration(configWith(name, {{"NiceValue", 4}}));
  DaemonRun daemon(tree, {}, DaemonRun::Streams::closed);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(appliedLine(name, target)); })) << tree.log();
  // The banner must be the first line, so nothing logged before the descriptors were settled was
  // lost or misplaced.
  EXPECT_EQ(tree.logLines().front(), "========================================");
  EXPECT_TRUE(tree.logHas(kStarted));

  // Descriptors 1 and 2 are the log; no file the daemon opened later took one of them.
  const std::string log = tree.prefPath(vantrell::kLogFileName);
  EXPECT_EQ(linkOf(daemon.pid(), STDOUT_FILENO), log);
  EXPECT_EQ(linkOf(daemon.pid(), STDERR_FILENO), log);
  EXPECT_EQ(linkOf(daemon.pid(), STDIN_FILENO), "/dev/null");
  // The status file holds the status, not log text; it is written once the pass is done.
  ASSERT_TRUE(waitFor([&] { return tree.statusEntry(name).has_value(); })) << tree.log();
  const std::optional<Dictionary> entry = tree.statusEntry(name);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(plist::find(*entry, "pid")->integerValue(), target);
}

// Both ways of losing the log leave the daemon with a descriptor that still works but no longer
// answers to the log's name, so no write fails and the daemon has to compare the two itself.
TEST_F(DaemonOperations, ALogDeletedOrRenamedWhileRunningIsOpenedAgain) {
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed" : "deleted");
    DaemonTree tree;
    const std::string name = uniqueName('l');
    const pid_t target = tree.startTarget(name);
    // A one-second check timer: its ticks check the log.
    tree.writeConfiguration(configWith(name, {{"CheckInterval", 1}}));
    DaemonRun daemon(tree);
    const std::string check = "[守护] 目标: " + name + " | 检测: 1s | PID: " + std::to_string(target);
    ASSERT_TRUE(waitFor([&] { return tree.logHas(check); })) << tree.log();

    const std::string log = tree.prefPath(vantrell::kLogFileName);
    if (renamed) {
      ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
    } else {
      ASSERT_EQ(unlink(log.c_str()), 0);
    }
    // The log is read by its path, so the lines written before the file went away do not count:
    // the check line must have been logged again, into the new file.
    ASSERT_TRUE(waitFor([&] { return fs::exists(log) && tree.logHas(check); })) << tree.log();
    EXPECT_EQ(linkOf(daemon.pid(), STDERR_FILENO), log);
    EXPECT_EQ(linkOf(daemon.pid(), STDOUT_FILENO), log);
    struct stat info {};
    ASSERT_EQ(stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
  }
}

// In the first case the log's name becomes a second link to a foreign file, in the second it is
// the foreign file itself. Either way the daemon must drop the name, start a log of its own and
// put no byte, owner or mode on the file it found.
TEST_F(DaemonOperations, AFileInPlaceOfTheLogThatIsNotTheLogIsNeverTakenOrChanged) {
  constexpr uid_t kOtherUser = 65534;
  const std::string replaced =
      "[守护] 日志位置上的文件不属于本日志 (多个链接或属于他人)，已移除该名称 (文件本身不动) 并新建日志";
  struct Case {
    const char *what;
    bool hardLink;  // else the other user's own file under the log's name
  };
  for (const Case &c : {Case{"a hard link to another user's file", true}, Case{"another user's file", false}}) {
    SCOPED_TRACE(c.what);
    DaemonTree tree;
    DaemonRun daemon(tree);
    ASSERT_TRUE(waitFor([&] { return tree.logHas(kStarted); })) << tree.log();

    const std::string log = tree.prefPath(vantrell::kLogFileName);
    // Without the hard link both paths are one, so the steps below create the foreign file
    // directly under the log's name.
    const std::string foreign = c.hardLink ? tree.root() + "/not-the-log" : log;
    // The daemon's own log must lose its name first: otherwise the stream would truncate and reuse
    // that file in the second case, and link would fail with EEXIST in the first.
    ASSERT_EQ(unlink(log.c_str()), 0);
    std::ofstream(foreign) << "not the log\n";
    ASSERT_EQ(chown(foreign.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(foreign.c_str(), 0666), 0);
    if (c.hardLink) {
      ASSERT_EQ(link(foreign.c_str(), log.c_str()), 0);
    }

    daemon.signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return tree.logHas(replaced); })) << tree.log();
    struct stat logStat {};
    ASSERT_EQ(lstat(log.c_str(), &logStat), 0);
    EXPECT_EQ(logStat.st_uid, 0u);
    // One link only: a file that was still the foreign one would count two in the hard link case.
    EXPECT_EQ(logStat.st_nlink, 1u);
    EXPECT_EQ(linkOf(daemon.pid(), STDERR_FILENO), log);
    if (c.hardLink) {
      struct stat after {};
      ASSERT_EQ(stat(foreign.c_str(), &after), 0);
      EXPECT_EQ(after.st_uid, kOtherUser);
      EXPECT_EQ(after.st_mode & 07777, 0666u);
      // The text is compared whole, so even one log line appended through the link would show.
      EXPECT_EQ(readText(foreign), "not the log\n");
    }
  }
}

// The signal is needed because a post cannot reach a daemon whose socket is gone. The values 3, 6
// and 9 mark which step each pass belongs to: start-up, a post over the new registration, and a
// later signal.
TEST_F(DaemonOperations, ARemovedNotificationFolderIsRegisteredAgainOnce) {
  DaemonTree tree;
  const std::string name = uniqueName('n');
  const pid_t target = tree.startTarget(name);
  tree.writeConfiguration(configWith(name, {{"NiceValue", 3}}));
  DaemonRun daemon(tree);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(appliedLine(name, target)); })) << tree.log();

  // A cleaner empties var/run.
  fs::remove_all(tree.root() + "/var/run/notify");
  daemon.signal(SIGHUP);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(kRegisteredAgain); })) << tree.log();

  // Posts reach it again.
  tree.writeConfiguration(configWith(name, {{"NiceValue", 6}}));
  tree.postApply();
  EXPECT_TRUE(waitFor([&] { return niceOf(target) == 6; })) << tree.log();
  // Later passes find the registration alive and say nothing more.
  tree.writeConfiguration(configWith(name, {{"NiceValue", 9}}));
  daemon.signal(SIGHUP);
  // Seeing 9 proves that a pass has run since the registration was renewed, so the count of one
  // below is not merely early.
  ASSERT_TRUE(waitFor([&] { return niceOf(target) == 9; })) << tree.log();
  tree.postApply();
  EXPECT_EQ(countOf(tree.logLines(), kRegisteredAgain), 1u) << tree.log();
  EXPECT_EQ(socketsIn(applyNotificationFolder(tree)), 1u);
}

// The one socket in the apply notification's folder: its owner and permission bits.
std::optional<std::pair<uid_t, mode_t>> applySocketStanding(const DaemonTree &tree) {
  // Nothing comes back when the folder is missing or holds no socket. Callers poll this while the
  // daemon may be replacing the socket, so an entry that disappears between listing and lstat is
  // passed over.
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(applyNotificationFolder(tree), error)) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      return std::make_pair(info.st_uid, info.st_mode & 07777);
    }
  }
  return std::nullopt;
}

// On Linux, sending to a named socket takes write permission on it, so with mode 0600 its owner
// decides who besides root can post. That owner must follow the owner of the Preferences folder
// from 0 to 4321 and back.
TEST_F(DaemonOperations, OnlyThePreferencesFoldersOwnerAndRootMayPostEvenAsItChangesHands) {
  constexpr uid_t kOwner = 4321;
  DaemonTree tree;
  const std::string name = uniqueName('o');
  const pid_t target = tree.startTarget(name);
  tree.writeConfiguration(configWith(name, {{"NiceValue", 3}}));
  DaemonRun daemon(tree);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(appliedLine(name, target)); })) << tree.log();
  using Standing = std::optional<std::pair<uid_t, mode_t>>;
  EXPECT_EQ(applySocketStanding(tree), Standing(std::make_pair(uid_t(0), mode_t(0600))));

  // The folder is handed to a user, who reaches the notification folder through the tree.
  fs::permissions(tree.root(), fs::perms(0755));
  const std::string preferences = fs::path(tree.prefPath(vantrell::kConfigFileName)).parent_path();
  ASSERT_EQ(chown(preferences.c_str(), kOwner, kOwner), 0);
  daemon.signal(SIGHUP);
  ASSERT_TRUE(waitFor([&] { return applySocketStanding(tree) == Standing(std::make_pair(kOwner, mode_t(0600))); }));
  tree.writeConfiguration(configWith(name, {{"NiceValue", 6}}));
  tree.postApply(1, kOwner);
  EXPECT_TRUE(waitFor([&] { return niceOf(target) == 6; })) << tree.log();

  // Handed back to root: the former owner can no longer reach the daemon.
  ASSERT_EQ(chown(preferences.c_str(), 0, 0), 0);
  daemon.signal(SIGHUP);
  EXPECT_TRUE(waitFor([&] { return applySocketStanding(tree) == Standing(std::make_pair(uid_t(0), mode_t(0600))); }));
  EXPECT_EQ(socketsIn(applyNotificationFolder(tree)), 1u);
  // A change of owner is no lost registration and must not be reported as one.
  EXPECT_FALSE(tree.logHas(kRegisteredAgain)) << tree.log();
}

// With the folder refused there is no log to read, so every line is looked for on standard error.
// The folder behind the link must end as empty as it began, after start-up, a signal, a post and
// the stop.
TEST_F(DaemonOperations, APreferencesFolderThatIsALinkIsNeverWrittenThrough) {
  DaemonTree tree;
  const std::string preferences = tree.root() + "/var/mobile/Library/Preferences";
  const std::string elsewhere = tree.root() + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::remove_all(preferences);
  fs::create_directory_symlink(elsewhere, preferences);

  DaemonRun daemon(tree);
  const std::string refused = "[守护] 偏好设置目录是符号链接，已拒绝使用: " + preferences;
  ASSERT_TRUE(waitFor([&] { return daemon.errorHas(refused); })) << daemon.standardError();
  ASSERT_TRUE(waitFor([&] { return daemon.errorHas(kStarted); })) << daemon.standardError();
  daemon.signal(SIGHUP);
  tree.postApply();
  daemon.signal(SIGTERM);
  EXPECT_TRUE(exitedWith(daemon.waitForExit(), 0));
  EXPECT_TRUE(folderIsEmpty(elsewhere));
  // This is the system's text for ELOOP, the error that opening a link with O_NOFOLLOW gives.
  EXPECT_TRUE(daemon.errorHas("[配置] 默认预设参数写入失败: Too many levels of symbolic links"))
      << daemon.standardError();
  // The refusal is reported once for the whole run, however many passes met the link.
  EXPECT_EQ(countOf(daemon.errorLines(), refused), 1u) << daemon.standardError();
  EXPECT_FALSE(daemon.errorHas("[配置] 已生成默认预设参数"));
}

// Here the daemon has already opened a real folder and a log inside it. Renaming keeps that
// descriptor valid, so the lines go on into the old folder while the path now leads through the
// link.
TEST_F(DaemonOperations, APreferencesFolderReplacedByALinkWhileRunningIsLeftAlone) {
  DaemonTree tree;
  const std::string name = uniqueName('r');
  const pid_t target = tree.startTarget(name);
  tree.writeConfiguration(configWith(name, {{"NiceValue", 2}}));
  DaemonRun daemon(tree);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(appliedLine(name, target)); })) << tree.log();

  const std::string preferences = tree.root() + "/var/mobile/Library/Preferences";
  const std::string elsewhere = tree.root() + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::rename(preferences, preferences + ".old");
  fs::create_directory_symlink(elsewhere, preferences);
  daemon.signal(SIGHUP);
  // The log it still writes is the one in the folder it opened.
  const std::string oldLog = preferences + ".old/" + vantrell::kLogFileName;
  const std::string refused = "[守护] 偏好设置目录是符号链接，已拒绝使用: " + preferences;
  // Reading through tree would follow the new link and find nothing, so this reads the renamed log
  // afresh on each call and compares whole lines without their timestamps.
  auto oldLogHas = [&](const std::string &line) {
    std::ifstream in(oldLog);
    std::stringstream text;
    text << in.rdbuf();
    return countOf(linesWithoutTimestamps(text.str()), line) > 0;
  };
  ASSERT_TRUE(waitFor([&] { return oldLogHas(refused); }));
  // Without a configuration the pass hands the target back.
  ASSERT_TRUE(waitFor([&] { return oldLogHas("[恢复] 目标: " + name + " PID: " + std::to_string(target)); }));
  tree.postApply();
  daemon.signal(SIGHUP);
  daemon.signal(SIGTERM);
  EXPECT_TRUE(exitedWith(daemon.waitForExit(), 0));
  EXPECT_TRUE(folderIsEmpty(elsewhere));
}

// Start-up must survive the missing folder with its lines on standard error, and later recover
// without a restart. The failure text is the system's for ENOENT.
TEST_F(DaemonOperations, AMissingPreferencesFolderIsAFailureLineAndTheDaemonGoesOn) {
  DaemonTree tree;
  const std::string preferences = tree.root() + "/var/mobile/Library/Preferences";
  fs::remove_all(preferences);
  DaemonRun daemon(tree);
  ASSERT_TRUE(waitFor([&] { return daemon.errorHas(kStarted); })) << daemon.standardError();
  EXPECT_TRUE(daemon.errorHas("[配置] 默认预设参数写入失败: No such file or directory")) << daemon.standardError();
  EXPECT_FALSE(daemon.errorHas("[配置] 已生成默认预设参数"));

  // The folder appears: the next pass uses it, and the log moves into it.
  const std::string name = uniqueName('m');
  const pid_t target = tree.startTarget(name);
  fs::create_directories(preferences);
  tree.writeConfiguration(configWith(name, {{"NiceValue", 7}}));
  daemon.signal(SIGHUP);
  // The value may be set before the log has its line, so each gets its own wait.
  EXPECT_TRUE(waitFor([&] { return niceOf(target) == 7; })) << daemon.standardError();
  EXPECT_TRUE(waitFor([&] { return tree.logHas(appliedLine(name, target)); })) << tree.log();
}

// What matters is whether something real stands behind the configuration's name. A link that leads
// nowhere counts as no configuration and is replaced by a regular file, while a link to a file, or
// even an empty file, is left as it is.
TEST_F(DaemonOperations, TheDefaultPresetTakesOnlyThePlaceOfNoConfiguration) {
  struct Case {
    const char *title;
    // Runs on the new tree before the daemon starts, since the preset is decided during start-up.
    std::function<void(const DaemonTree &, const std::string &config)> arrange;
    bool written;
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const DaemonTree &, const std::string &) {}, true},
      {"a link that leads nowhere",
       [](const DaemonTree &tree, const std::string &config) { fs::create_symlink(tree.root() + "/nowhere", config); },
       true},
      {"a link to a file",
       [](const DaemonTree &tree, const std::string &config) {
         std::ofstream(tree.root() + "/kept.plist") << "kept";
         fs::create_symlink(tree.root() + "/kept.plist", config);
       },
       false},
      {"an empty file", [](const DaemonTree &, const std::string &config) { std::ofstream{config}; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    DaemonTree tree;
    const std::string config = tree.prefPath(vantrell::kConfigFileName);
    c.arrange(tree, config);
    DaemonRun daemon(tree);
    ASSERT_TRUE(waitFor([&] { return tree.logHas(kStarted); })) << tree.log();
    // Read without waiting, which holds only while the daemon logs the preset line before its
    // start-up line.
    EXPECT_EQ(tree.logHas("[配置] 已生成默认预设参数"), c.written) << tree.log();
    if (c.written) {
      EXPECT_FALSE(fs::is_symlink(config));
      EXPECT_EQ(tree.readConfiguration(), vantrell::defaultPreset());
    } else {
      // symlink_status does not follow the link, so the link itself has to be there still.
      EXPECT_TRUE(fs::exists(fs::symlink_status(config)));
      EXPECT_NE(tree.readConfiguration(), vantrell::defaultPreset());
    }
    // Never written through a link.
    EXPECT_FALSE(fs::exists(tree.root() + "/nowhere"));
    if (fs::exists(tree.root() + "/kept.plist")) {
      std::ifstream kept(tree.root() + "/kept.plist");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    }
  }
}

// A pids cgroup of its own, to let the daemon have no more threads than it has.
class ThreadLimit {
 public:
  ThreadLimit() {
    const std::string name = "vantrell-test-" + std::to_string(getpid());
    // cgroup v1's own pids hierarchy, else the unified one where its controller is enabled.
    for (const std::string hierarchy : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
      const std::string path = hierarchy + "/" + name;
      // Making a directory here makes a control group, and the kernel fills it with its control
      // files. A failure, such as a hierarchy that is not mounted or not writable, moves on to the
      // next candidate.
      if (mkdir(path.c_str(), 0755) != 0) continue;
      // pids.max appears only where the pids controller governs the new group; otherwise the group
      // is of no use and is removed again.
      if (fs::exists(path + "/pids.max")) {
        path_ = path;
        return;
      }
      rmdir(path.c_str());
    }
  }
  ~ThreadLimit() {
    // The kernel refuses to remove a group that still has processes, so this retries until they
    // are gone. Declare a ThreadLimit before the DaemonRun that uses it: destruction runs in
    // reverse, and the daemon is then killed first.
    if (!path_.empty()) waitFor([&] { return rmdir(path_.c_str()) == 0; });
  }
  bool usable() const { return !path_.empty(); }
  std::string procs() const { return path_ + "/cgroup.procs"; }
  // Writing a process id to cgroup.procs moves the whole process, with all its threads.
  bool join(pid_t pid) const { return write("cgroup.procs", std::to_string(pid)); }
  // The kernel counts threads as well as processes here; at the limit, creating another fails with
  // EAGAIN.
  bool allow(size_t tasks) const { return write("pids.max", std::to_string(tasks)); }

 private:
  bool write(const std::string &file, const std::string &value) const {
    std::ofstream out(path_ + "/" + file);
    out << value;
    // The value stays in the stream's buffer until flushed, so only after this does good() tell
    // whether the kernel accepted it.
    out.flush();
    return out.good();
  }

  std::string path_;
};

// Linux lists one entry per thread under task; a process that is gone counts 0.
size_t threadsOf(pid_t pid) {
  std::error_code error;
  size_t count = 0;
  for ([[maybe_unused]] const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) ++count;
  return count;
}

// The limit of 1 is used up by the daemon's main thread, so its first attempt at another fails
// with EAGAIN, whose text the log line carries. The child enters the group before exec, so no
// thread can be made ahead of the limit.
TEST_F(DaemonOperations, WithoutAThreadForItsQueueAtStartItSaysSoAndExitsNonZero) {
  ThreadLimit limit;
  if (!limit.usable()) GTEST_SKIP() << "no pids cgroup controller to limit threads with";
  ASSERT_TRUE(limit.allow(1));
  DaemonTree tree;
  DaemonRun daemon(tree, {}, DaemonRun::Streams::files, limit.procs());
  const std::optional<int> status = daemon.waitForExit(std::chrono::seconds(60));
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << describe(status);
  EXPECT_TRUE(tree.logHas("[守护] 无法创建队列 com.qel.vantrell.debounce: Resource temporarily unavailable，守护进程退出"))
      << tree.log();
}

TEST_F(DaemonOperations, WithoutAThreadForItsFirstRestoreItExitsNonZeroAndLogsNoRestore) {
  ThreadLimit limit;
  if (!limit.usable()) GTEST_SKIP() << "no pids cgroup controller to limit threads with";
  DaemonTree tree;
  const std::string name = uniqueName('q');
  const pid_t target = tree.startTarget(name);
  tree.writeConfiguration(configWith(name, {{"NiceValue", 3}}));
  DaemonRun daemon(tree);
  ASSERT_TRUE(waitFor([&] { return tree.logHas(appliedLine(name, target)); })) << tree.log();
  // Not one thread more than it has now; the restore's queue is made only at the first restore.
  ASSERT_TRUE(limit.join(daemon.pid()));
  ASSERT_TRUE(limit.allow(threadsOf(daemon.pid())));

  // Taking the target out of the list is what calls for a restore, and so for the one thread the
  // limit denies.
  tree.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{}}});
  tree.postApply();
  const std::optional<int> status = daemon.waitForExit(std::chrono::seconds(60));
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << describe(status);
  EXPECT_TRUE(tree.logHas("[守护] 无法创建队列 com.qel.vantrell.worker: Resource temporarily unavailable，守护进程退出"))
      << tree.log();
  // Neither the pass's line for the removal nor the restore's own lines: nothing was restored.
  for (const std::string &line : tree.logLines()) {
    EXPECT_NE(line, "[配置] 已有进程从列表移除，已恢复默认");
    EXPECT_NE(line.rfind("[恢复]", 0), 0u) << line;
  }
  // The target keeps the applied value, in agreement with a log that claims no restore.
  EXPECT_EQ(niceOf(target), 3);
}

}  // namespace
