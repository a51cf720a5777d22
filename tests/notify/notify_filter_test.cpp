// Registrations that hear only the users they accept, with posts sent from children that run as
// other users.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../shared/post_as.h"
#include "dispatch.h"
#include "notify.h"
#include "notify_suite_root.h"
#include "notify_test_support.h"

namespace fs = std::filesystem;
using namespace notify_test;

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kOwner = 4321;  // stands for the one other user a registrant trusts

size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class NotifyFilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    jbroot = makeSuiteJbroot();
    ASSERT_FALSE(jbroot.empty());
    // Other users reach the rendezvous folders through it.
    fs::permissions(jbroot, fs::perms(0755));
  }
  static void TearDownTestSuite() { fs::remove_all(jbroot); }

  // Registers on the test's queue for posts from root and kOwner; `calls` counts handler runs.
  int registerFromOwner(const std::string &name, std::atomic<int> &calls) {
    int token = 0;
    EXPECT_EQ(notify_register_dispatch_from(name.c_str(), &token, queue, kOwner, [&calls](int) { ++calls; }),
              NOTIFY_STATUS_OK);
    return token;
  }

  static inline fs::path jbroot;
  dispatch::QueuePtr queue = dispatch::queue_create("com.qel.test.notify-filter");
};

}  // namespace

TEST_F(NotifyFilterTest, DescriptorsAttachedToAPostAreNotKeptOpen) {
  const std::string name = "descriptors";
  std::atomic<int> calls{0};
  const int token = registerFromOwner(name, calls);
  const std::vector<std::string> sockets = socketsIn(nameFolder(jbroot, name));
  ASSERT_EQ(sockets.size(), 1u);
  const size_t before = openDescriptors();

  // A post that carries four descriptors, sent straight to the registration's socket.
  const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sender, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (nameFolder(jbroot, name) / sockets[0]).string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  strcpy(address.sun_path, path.c_str());
  int carried[4];
  for (int &fd : carried) fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  char byte = 1;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof carried)] = {};
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr *part = CMSG_FIRSTHDR(&message);
  part->cmsg_level = SOL_SOCKET;
  part->cmsg_type = SCM_RIGHTS;
  part->cmsg_len = CMSG_LEN(sizeof carried);
  memcpy(CMSG_DATA(part), carried, sizeof carried);
  ASSERT_EQ(sendmsg(sender, &message, 0), 1);
  close(sender);
  for (int fd : carried) close(fd);

  ASSERT_TRUE(waitFor([&] { return calls == 1; }));  // root's post, still heard
  dispatch::sync(queue, [] {});
  EXPECT_EQ(openDescriptors(), before);
  notify_cancel(token);
}

// Sends one byte straight to `path` from a child running as `uid`; the child's errno, 0 on success.
int sendDirectlyAs(uid_t uid, const std::string &path) {
  waitForOtherThreadsToIdle();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(255);
    const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const char byte = 1;
    const bool sent = sendto(sender, &byte, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&address), sizeof address) == 1;
    _exit(sent ? 0 : errno);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(NotifyFilterTest, ARegistrationFromOnePosterIsOutOfEveryoneElsesReach) {
  const std::string name = "from-one-poster";
  std::atomic<int> calls{0};
  int token = 0;
  ASSERT_EQ(notify_register_dispatch_from(name.c_str(), &token, queue, kOwner, [&](int) { ++calls; }), NOTIFY_STATUS_OK);
  const std::vector<std::string> sockets = socketsIn(nameFolder(jbroot, name));
  ASSERT_EQ(sockets.size(), 1u);
  const std::string path = (nameFolder(jbroot, name) / sockets[0]).string();
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, kOwner);

  // The kernel turns the other user away before anything is queued; posting still succeeds.
  EXPECT_EQ(sendDirectlyAs(kNobody, path), EACCES);
  EXPECT_TRUE(postAs(kNobody, name.c_str()));
  const struct Case {
    const char *who;
    uid_t uid;
    int callsAfter;
  } cases[] = {{"the poster", kOwner, 1}, {"root", 0, 2}};
  for (const Case &c : cases) {
    ASSERT_TRUE(postAs(c.uid, name.c_str())) << c.who;
    EXPECT_TRUE(waitFor([&] { return calls == c.callsAfter; })) << c.who;
  }
  dispatch::sync(queue, [] {});
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(notify_cancel(token), NOTIFY_STATUS_OK);
}
