/*
 * Checks read sources on a pipe: the test thread writes to one end, and the source's handler,
 * running on the queue, empties the other into a string. That string belongs to the queue, so the
 * test thread copies it through sync, while the number of handler runs is atomic and can be read
 * directly. A source does nothing until it is resumed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "dispatch.h"
#include "wait_support.h"

using namespace dispatch;
using namespace dispatch_test;

namespace {

class ReadSourceTest : public ::testing::Test {
 protected:
  // O_NONBLOCK lets the handler's read loop end with -1 on an empty pipe; a blocking read would
  // hold up the queue's thread.
  void SetUp() override { ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    // Must come before the closes, or a handler run in progress could read from a descriptor that
    // is already closed.
    drain(queue);
    close(fds[0]);
    close(fds[1]);
  }

  void send(const std::string &bytes) { ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // A source that reads whatever is there, as a handler must with a level-triggered source.
  SourcePtr readingSource() {
    SourcePtr source = source_read_create(fds[0], queue);
    source_set_event_handler(source, [this] {
      ranOnQueueThread = syscall(SYS_gettid) != testThread;
      char buffer[64];
      ssize_t got;
      while ((got = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, size_t(got));
      ++calls;
    });
    return source;
  }

  std::string receivedSoFar() {
    std::string copy;
    sync(queue, [&] { copy = received; });
    return copy;
  }

  QueuePtr queue = queue_create("com.qel.test.read");
  int fds[2] = {-1, -1};
  const long testThread = syscall(SYS_gettid);
  std::string received;
  bool ranOnQueueThread = false;
  std::atomic<int> calls{0};
};

}  // namespace

TEST_F(ReadSourceTest, RunsItsHandlerOnTheQueueWheneverTheDescriptorIsReadable) {
  EXPECT_EQ(source_read_create(-1, queue), nullptr);
  SourcePtr source = readingSource();
  send("before-resume ");
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(calls, 0) << "a source starts suspended";

  resume(source);
  // The bytes sent before resume are still in the pipe, so the descriptor is readable as soon as
  // the source starts.
  ASSERT_TRUE(waitFor([&] { return receivedSoFar() == "before-resume "; }));
  send("abc");
  send("def");
  ASSERT_TRUE(waitFor([&] { return receivedSoFar() == "before-resume abcdef"; }));
  // ranOnQueueThread is a plain bool written on the queue, so the queue has to finish before it is
  // read.
  drain(queue);
  EXPECT_TRUE(ranOnQueueThread);
}

TEST_F(ReadSourceTest, CancelledSourceIsNeverCalledAgainAndItsDescriptorMayBeClosed) {
  SourcePtr source = readingSource();
  resume(source);
  send("x");
  ASSERT_TRUE(waitFor([&] { return receivedSoFar() == "x"; }));

  // Cancelling on the queue itself means no handler run can be in progress, so the count read next
  // is final.
  sync(queue, [&] { source_cancel(source); });
  const int atCancel = calls;
  send("y");
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(calls, atCancel);
  EXPECT_EQ(receivedSoFar(), "x");

  // The caller owns the descriptor: closing and reusing its number must not reach the old handler.
  close(fds[0]);
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  send("z");
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(calls, atCancel);
}
