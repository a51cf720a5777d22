/*
 * Forks a child that serves requests over two pipes, one for each direction, and cleans up after
 * it. The constructor waits for a ready byte, so the child and its extra threads exist when it
 * returns. A request is a 32-bit number, either a size in megabytes or a marker for forking a
 * grandchild, and the reply is read before the next one is sent. Grandchildren's pids are kept so
 * that the destructor can reap them too.
 */
#include "child_process.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The largest value serves as the marker, so it cannot be asked for as a size.
constexpr uint32_t kStartChildRequest = UINT32_MAX;

[[noreturn]] void sleepUntilKilled() {
  // pause returns after a handled signal, hence the loop.
  for (;;) pause();
}

void *sleepForever(void *) {
  for (;;) pause();
  return nullptr;
}

[[noreturn]] void serveRequests(int requests, int replies, int extraThreads) {
  for (int i = 0; i < extraThreads; ++i) {
    pthread_t thread;
    pthread_create(&thread, nullptr, sleepForever, nullptr);
  }
  char ready = 'r';
  if (write(replies, &ready, 1) != 1) _exit(1);
  uint32_t megabytes;
  while (read(requests, &megabytes, sizeof megabytes) == sizeof megabytes) {
    if (megabytes == kStartChildRequest) {
      pid_t child = fork();
      // Without our pipe ends, so that the test still sees its parent's end.
      if (child == 0) {
        close(requests);
        close(replies);
        sleepUntilKilled();
      }
      // A failed fork sends -1 as well, which startChild turns into its own failure result.
      if (write(replies, &child, sizeof child) != sizeof child) _exit(1);
      continue;
    }
    // Widened before the shift, because 4096 << 20 would wrap to 0 in 32 bits.
    size_t bytes = static_cast<size_t>(megabytes) << 20;
    auto *memory = static_cast<char *>(malloc(bytes));
    // Writing makes the kernel back the pages with real memory. They are not freed, so repeated
    // requests add up.
    if (memory != nullptr) memset(memory, 1, bytes);
    char done = memory != nullptr ? 'k' : 'n';
    if (write(replies, &done, 1) != 1) _exit(1);
  }
  _exit(0);
}

}  // namespace

SleepingChild::SleepingChild(int extraThreads) {
  // A request to a child that died must fail, not end the test.
  signal(SIGPIPE, SIG_IGN);
  // Orphaned grandchildren come to us to be reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int requestPipe[2];
  int replyPipe[2];
  if (pipe(requestPipe) != 0 || pipe(replyPipe) != 0) abort();
  pid_ = fork();
  if (pid_ < 0) abort();
  if (pid_ == 0) {
    close(requestPipe[1]);
    close(replyPipe[0]);
    serveRequests(requestPipe[0], replyPipe[1], extraThreads);
  }
  close(requestPipe[0]);
  close(replyPipe[1]);
  requests_ = requestPipe[1];
  replies_ = replyPipe[0];
  char ready;
  if (read(replies_, &ready, 1) != 1) abort();
}

SleepingChild::~SleepingChild() {
  // The child must go first: its children pass to this process only then, and waitpid on them
  // would fail before.
  if (pid_ > 0) killAndReap();
  for (pid_t child : children_) {
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(requests_);
  close(replies_);
}

bool SleepingChild::touchMemory(uint32_t megabytes) {
  char done = 0;
  return write(requests_, &megabytes, sizeof megabytes) == sizeof megabytes && read(replies_, &done, 1) == 1 &&
         done == 'k';
}

pid_t SleepingChild::startChild() {
  pid_t child = -1;
  if (write(requests_, &kStartChildRequest, sizeof kStartChildRequest) != sizeof kStartChildRequest ||
      read(replies_, &child, sizeof child) != sizeof child || child <= 0) {
    return -1;
  }
  children_.push_back(child);
  return child;
}

int SleepingChild::killAndReap() {
  if (pid_ <= 0) return 0;  // never kill(-1, ...)
  kill(pid_, SIGKILL);
  return reap();
}

int SleepingChild::reap() {
  int status = 0;
  if (pid_ <= 0) return 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Forgetting the pid keeps the destructor from signalling a process that has since been given
  // the same number.
  pid_ = -1;
  return status;
}
