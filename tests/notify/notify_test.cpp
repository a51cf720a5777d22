/*
 * Checks registering, posting and cancelling by name, within one process and between a parent and
 * forked children, through handler counters and the socket files found under a private jailbreak
 * root. A registration owns one socket in a folder named after its name in hex, and a post goes to
 * the sockets in that folder. Tests with a child start it before using their own queue and wait
 * for its 'R' before going on, since an earlier post would miss it. Handlers run on a queue and
 * only raise atomics, so tests poll with waitFor, then call settle before checking that a count
 * went no higher.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.h"
#include "notify.h"
#include "notify_suite_root.h"
#include "notify_test_support.h"

namespace fs = std::filesystem;
using namespace notify_test;
using std::chrono::milliseconds;

namespace {

// A child process that registers for `name`, tells the parent through a pipe ('R'), then does
// what `afterwards` says. The child never returns into the test runner.
struct Child {
  // Stays -1 while there is no child to reap. The checks on it matter: kill with -1 would signal
  // every process this one may signal.
  pid_t pid = -1;
  int fromChild = -1;

  // Also runs when a failed ASSERT leaves the test early, so a child sleeping forever does not
  // outlive it.
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (fromChild >= 0) close(fromChild);
  }

  // Returns the raw status for WIFEXITED and its kin. Clearing the pid afterwards keeps the
  // destructor from signalling a reaped pid that the system may have given to another process.
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

enum class ChildEnd { reportPostThenCancel, exitNormally, sleepUntilKilled };

// After the fork both processes run this function: the parent returns, the child leaves through
// one of the exits. Exit code 2 means that registering failed, 3 that no post came. A failed
// ASSERT ends only this function, not the calling test.
void startChild(Child &child, const std::string &name, ChildEnd end) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  child.pid = fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid > 0) {
    // The child must hold the only write end, or a read here would not see end-of-file when the
    // child dies before reporting.
    close(fds[1]);
    child.fromChild = fds[0];
    return;
  }
  close(fds[0]);
  const int toParent = fds[1];
  dispatch::QueuePtr queue = dispatch::queue_create("com.qel.test.child");
  std::atomic<int> posts{0};
  int token = 0;
  if (notify_register_dispatch(name.c_str(), &token, queue, [&](int) { ++posts; }) != NOTIFY_STATUS_OK) _exit(2);
  (void)!write(toParent, "R", 1);
  switch (end) {
    case ChildEnd::reportPostThenCancel: {
      if (!waitFor([&] { return posts > 0; })) _exit(3);
      // Leaves time for a wrongly repeated delivery to arrive: 'G' reports exactly one post, 'M'
      // more than one.
      std::this_thread::sleep_for(milliseconds(50));
      const char got = posts == 1 ? 'G' : 'M';
      (void)!write(toParent, &got, 1);
      // _exit runs no exit handlers, so the socket has to be removed by an explicit cancel.
      notify_cancel(token);
      _exit(0);
    }
    case ChildEnd::exitNormally:
      // exit and not _exit: the exit handlers must run, because the test using this end expects
      // the sockets to be gone without a cancel.
      exit(0);
    case ChildEnd::sleepUntilKilled:
      // pause returns whenever a signal handler has run, hence the loop.
      for (;;) pause();
  }
}

class NotifyTest : public ::testing::Test {
 protected:
  // Every suite process gets a jailbreak root of its own: a temporary folder with libroot.so in usr/lib.
  static void SetUpTestSuite() {
    jbroot = makeSuiteJbroot();
    ASSERT_FALSE(jbroot.empty());
  }
  static void TearDownTestSuite() { fs::remove_all(jbroot); }

  // Registers on the test's queue, counting handler calls.
  int registerCounting(const std::string &name, std::atomic<int> &counter) {
    // The handler keeps a reference to the counter, so the counter must outlive the registration.
    int token = 0;
    EXPECT_EQ(notify_register_dispatch(name.c_str(), &token, queue(), [&counter](int) { ++counter; }), NOTIFY_STATUS_OK);
    return token;
  }

  // Lets every post that has arrived reach its handler.
  void settle() {
    // The sleep gives posts time to get from the socket to the queue; the empty block then waits
    // behind the handlers already queued. Calling this from the queue itself would deadlock.
    std::this_thread::sleep_for(milliseconds(30));
    dispatch::sync(queue(), [] {});
  }

  // Made on first use: a test that forks before it needs the queue leaves its child no thread of
  // ours, whose locks or memory the child would inherit half-used.
  const dispatch::QueuePtr &queue() {
    if (!queue_) queue_ = dispatch::queue_create("com.qel.test.notify");
    return queue_;
  }

  static inline fs::path jbroot;

 private:
  dispatch::QueuePtr queue_;
};

}  // namespace

TEST_F(NotifyTest, OnePostReachesEveryRegistrationInEveryProcessOnce) {
  const std::string name = "com.qel.vantrell/ApplyLimits";
  Child child;  // forked before this process registers anything
  startChild(child, name, ChildEnd::reportPostThenCancel);
  ASSERT_EQ(readByte(child.fromChild), 'R');

  std::atomic<int> first{0}, second{0};
  int tokens[] = {registerCounting(name, first), registerCounting(name, second)};
  EXPECT_NE(tokens[0], tokens[1]);
  // One socket from the child and two from this process: registrations of the same name do not
  // share one.
  EXPECT_EQ(socketsIn(nameFolder(jbroot, name)).size(), 3u);

  ASSERT_EQ(notify_post(name.c_str()), NOTIFY_STATUS_OK);
  EXPECT_EQ(readByte(child.fromChild), 'G');
  ASSERT_TRUE(waitFor([&] { return first == 1 && second == 1; }));
  settle();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int token : tokens) EXPECT_EQ(notify_cancel(token), NOTIFY_STATUS_OK);
}

TEST_F(NotifyTest, PostsMergeWhileTheQueueIsBusyButAreNeverLost) {
  std::atomic<int> calls{0};
  const int token = registerCounting("burst", calls);
  std::atomic<bool> release{false};
  // Holds the queue so that no handler can run while the five posts are sent.
  dispatch::async(queue(), [&] {
    waitFor([&] { return release.load(); });
  });
  for (int i = 0; i < 5; ++i) ASSERT_EQ(notify_post("burst"), NOTIFY_STATUS_OK);
  release = true;

  ASSERT_TRUE(waitFor([&] { return calls >= 1; }));
  settle();
  // Merging is allowed but not promised, so any count from one to five passes. Zero would be a
  // lost post.
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 5);
  notify_cancel(token);
}

TEST_F(NotifyTest, PostWithoutRegistrationsSucceedsAndInvalidRequestsFail) {
  EXPECT_EQ(notify_post("nobody.listens"), NOTIFY_STATUS_OK);
  // Posting must not create the name's folder when nobody has registered.
  EXPECT_FALSE(fs::exists(nameFolder(jbroot, "nobody.listens")));

  const std::string tooLong(128, 'n');  // 256 hex digits: longer than a folder name may be
  EXPECT_EQ(notify_post(""), NOTIFY_STATUS_FAILED);
  EXPECT_EQ(notify_post(nullptr), NOTIFY_STATUS_FAILED);
  EXPECT_EQ(notify_post(tooLong.c_str()), NOTIFY_STATUS_FAILED);
  EXPECT_EQ(notify_cancel(987654), NOTIFY_STATUS_FAILED);

  // Shared by the rows below and still expected to be -1 at the end, so a refused registration
  // must not write a token.
  int token = -1;
  const auto handler = [](int) {};
  struct Case {
    const char *what;
    std::function<uint32_t()> call;
  } cases[] = {
      {"null name", [&] { return notify_register_dispatch(nullptr, &token, queue(), handler); }},
      {"empty name", [&] { return notify_register_dispatch("", &token, queue(), handler); }},
      {"name too long", [&] { return notify_register_dispatch(tooLong.c_str(), &token, queue(), handler); }},
      {"no token", [&] { return notify_register_dispatch("n", nullptr, queue(), handler); }},
      {"no queue", [&] { return notify_register_dispatch("n", &token, nullptr, handler); }},
      {"no handler", [&] { return notify_register_dispatch("n", &token, queue(), nullptr); }},
  };
  for (const Case &c : cases) EXPECT_EQ(c.call(), NOTIFY_STATUS_FAILED) << c.what;
  EXPECT_EQ(token, -1);
}

TEST_F(NotifyTest, NextPostRemovesTheSocketOfAKilledProcess) {
  const std::string name = "stale";
  Child child;
  startChild(child, name, ChildEnd::sleepUntilKilled);
  ASSERT_EQ(readByte(child.fromChild), 'R');
  // SIGKILL cannot be caught, so the child gets no chance to remove its socket. Waiting for it
  // makes sure that its end is closed before the post.
  kill(child.pid, SIGKILL);
  child.wait();

  std::atomic<int> posts{0};
  const int token = registerCounting(name, posts);
  // The dead child's socket file is still there beside ours; registering does not clear it.
  ASSERT_EQ(socketsIn(nameFolder(jbroot, name)).size(), 2u);
  ASSERT_EQ(notify_post(name.c_str()), NOTIFY_STATUS_OK);

  // Read without waiting: the stale file must be gone by the time notify_post returns.
  const auto left = socketsIn(nameFolder(jbroot, name));
  ASSERT_EQ(left.size(), 1u);
  // A socket is named after its owner's pid and token, which shows that the survivor is ours.
  EXPECT_EQ(left[0], std::to_string(getpid()) + "." + std::to_string(token));
  EXPECT_TRUE(waitFor([&] { return posts == 1; }));
  notify_cancel(token);
}

TEST_F(NotifyTest, NormalExitRemovesTheProcessSockets) {
  Child child;
  startChild(child, "exit", ChildEnd::exitNormally);
  ASSERT_EQ(readByte(child.fromChild), 'R');
  const int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(socketsIn(nameFolder(jbroot, "exit")).empty());
}

// A cleaner removed the socket and something else now has its name: that file is not ours to remove.
TEST_F(NotifyTest, CancelLeavesAFilePutInPlaceOfTheSocket) {
  std::atomic<int> posts{0};
  const int token = registerCounting("replaced", posts);
  const std::vector<std::string> sockets = socketsIn(nameFolder(jbroot, "replaced"));
  ASSERT_EQ(sockets.size(), 1u);
  // The path is kept so that a regular file can take the socket's exact name after it is removed.
  const fs::path socket = nameFolder(jbroot, "replaced") / sockets[0];
  fs::remove(socket);
  { std::ofstream(socket) << "someone else's"; }

  // The registration counts as dead once its file is replaced, yet the token is still valid, so
  // cancel succeeds and only leaves the foreign file alone.
  EXPECT_FALSE(notify_registration_alive(token));
  EXPECT_EQ(notify_cancel(token), NOTIFY_STATUS_OK);
  EXPECT_TRUE(fs::is_regular_file(socket));
}

TEST_F(NotifyTest, EveryNameStaysInsideItsOwnFolderWithModesOthersCanUse) {
  // A restrictive umask must not keep another user from posting.
  const mode_t savedMask = umask(077);
  // Names that would climb out of or nest inside the folder if used as paths, plus "a" next to
  // "a/b" for the prefix check at the end.
  const std::vector<std::string> names = {"..", "../../etc", "/", "a/b", "a", "com.qel.vantrell/ApplyLimits", "名字 x"};
  // Sized once and never grown: atomics cannot be moved, and the handlers hold references to the
  // elements.
  std::vector<std::atomic<int>> calls(names.size());
  std::vector<int> tokens;
  for (size_t i = 0; i < names.size(); ++i) tokens.push_back(registerCounting(names[i], calls[i]));
  // The mask applies to the whole process, so it is put back as soon as the files under test
  // exist.
  umask(savedMask);

  std::vector<std::string> expectedFolders;
  for (const std::string &name : names) expectedFolders.push_back(hexOf(name));
  std::vector<std::string> folders;
  for (const auto &entry : fs::directory_iterator(jbroot / "var/run/notify")) {
    if (entry.is_directory()) folders.push_back(entry.path().filename());
  }
  // Looks for each expected folder instead of comparing the lists, because other tests in this
  // process share the root and may have left folders of their own.
  for (const std::string &expected : expectedFolders) {
    EXPECT_NE(std::find(folders.begin(), folders.end(), expected), folders.end()) << expected;
  }
  // Nothing was made anywhere else under the root.
  std::vector<std::string> top;
  for (const auto &entry : fs::directory_iterator(jbroot)) top.push_back(entry.path().filename());
  std::sort(top.begin(), top.end());
  // "usr" comes from setting up the root with its libroot, "var" from the registrations.
  EXPECT_EQ(top, (std::vector<std::string>{"usr", "var"}));
  for (const auto &entry : fs::directory_iterator(jbroot / "var")) EXPECT_EQ(entry.path().filename(), "run");
  for (const auto &entry : fs::directory_iterator(jbroot / "var/run")) EXPECT_EQ(entry.path().filename(), "notify");

  for (const char *folder : {"var", "var/run", "var/run/notify"}) {
    // Under the mask 077 a plain mkdir would give at most 0700, so 0755 shows that the mode does
    // not depend on the caller's umask.
    EXPECT_EQ(fs::status(jbroot / folder).permissions(), fs::perms(0755)) << folder;
  }
  const fs::path slashFolder = nameFolder(jbroot, "a/b");
  EXPECT_EQ(fs::status(slashFolder).permissions(), fs::perms(0755));
  ASSERT_EQ(socketsIn(slashFolder).size(), 1u);
  // Sending to a Unix socket needs write permission on its file, so other users can post only if
  // the mode is 0666 despite the mask.
  EXPECT_EQ(fs::status(slashFolder / socketsIn(slashFolder)[0]).permissions(), fs::perms(0666));

  // A post reaches its own name only, not one that shares a prefix.
  ASSERT_EQ(notify_post("a/b"), NOTIFY_STATUS_OK);
  settle();
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(calls[i], names[i] == "a/b" ? 1 : 0) << names[i];
  for (int token : tokens) notify_cancel(token);
}

TEST_F(NotifyTest, CancelStopsDeliveryAndRemovesTheSocket) {
  const std::string name = "cancel";
  std::atomic<int> posts{0};
  int token = registerCounting(name, posts);
  // Shows that delivery works before the cancel, so the unchanged count at the end means
  // something.
  ASSERT_EQ(notify_post(name.c_str()), NOTIFY_STATUS_OK);
  ASSERT_TRUE(waitFor([&] { return posts == 1; }));

  // Cancelled on the registration's own queue, with a post already waiting in the socket.
  dispatch::sync(queue(), [&] {
    // This block occupies the queue, so the handler for this post cannot run before the cancel.
    // The cancel must drop the waiting post, or the count would reach 2.
    notify_post(name.c_str());
    EXPECT_EQ(notify_cancel(token), NOTIFY_STATUS_OK);
  });
  EXPECT_TRUE(socketsIn(nameFolder(jbroot, name)).empty());
  ASSERT_EQ(notify_post(name.c_str()), NOTIFY_STATUS_OK);
  settle();
  EXPECT_EQ(posts, 1);
  // The first cancel used the token up, so a second one is refused.
  EXPECT_EQ(notify_cancel(token), NOTIFY_STATUS_FAILED);
}
