// notifyutil as installed: started from a copy of the installed tree, it must find the tree's
// libroot.so through its run path and so meet other programs in the tree's own folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "notify_test_support.h"

namespace fs = std::filesystem;
using namespace notify_test;

extern char **environ;

namespace {

// A running notifyutil with its standard output and error on pipes.
class Program {
 public:
  Program(const fs::path &binary, const std::vector<std::string> &arguments) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> words = {binary.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    // Read only after the program ended: never block on a program that hangs.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    stdoutFd = out[0];
    stderrFd = err[0];
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (stdoutFd >= 0) close(stdoutFd);
    if (stderrFd >= 0) close(stderrFd);
  }

  // Exit status, or -1 when it did not end within ten seconds (a guard against hangs).
  int exitCode() {
    int status = 0;
    if (!test_support::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    return text;
  }
  std::string output() { return readAll(stdoutFd); }
  std::string errors() { return readAll(stderrFd); }

 private:
  pid_t pid = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
};

class NotifyutilTest : public ::testing::Test {
 protected:
  // Only the two files it needs, laid out as installed, so the run path is the real one.
  void SetUp() override {
    char pattern[] = "/tmp/notifyutil_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    jbroot = pattern;
    const fs::path installed = VANTRELL_TEST_TREE;
    for (const char *file : {"usr/bin/notifyutil", "usr/lib/libroot.so"}) {
      fs::create_directories((jbroot / file).parent_path());
      fs::copy_file(installed / file, jbroot / file);
    }
    notifyutil = jbroot / "usr/bin/notifyutil";
  }
  void TearDown() override { fs::remove_all(jbroot); }

  fs::path jbroot;
  fs::path notifyutil;
};

}  // namespace

TEST_F(NotifyutilTest, OnePostWakesEveryWaiterInTheTreeOnce) {
  const std::string name = "com.qel.vantrell/ApplyLimits";
  Program first(notifyutil, {"-w", name});
  Program second(notifyutil, {"-w", name});
  const fs::path folder = nameFolder(jbroot, name);
  waitFor([&] { return socketsIn(folder).size() >= 2; });
  ASSERT_EQ(socketsIn(folder).size(), 2u) << "the waiters register inside the copied tree";

  Program poster(notifyutil, {"-p", name});
  EXPECT_EQ(poster.exitCode(), 0);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.output(), name + "\n");
  EXPECT_EQ(second.output(), name + "\n");
  EXPECT_TRUE(socketsIn(folder).empty()) << "waiters remove their sockets when they leave";
}

TEST_F(NotifyutilTest, PostWithNobodyWaitingSucceeds) {
  Program poster(notifyutil, {"-p", "nobody.waits"});
  EXPECT_EQ(poster.exitCode(), 0);
  EXPECT_EQ(poster.errors(), "");
}

TEST_F(NotifyutilTest, BadArgumentsPrintUsageAndExitWithOne) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-p"}, {"-w"}, {"-x", "name"}, {"-p", ""}, {"-w", "a", "b"}, {"name"},
  };
  for (const auto &arguments : cases) {
    Program program(notifyutil, arguments);
    EXPECT_EQ(program.exitCode(), 1) << testing::PrintToString(arguments);
    EXPECT_NE(program.errors().find("usage: notifyutil"), std::string::npos) << testing::PrintToString(arguments);
  }
}
