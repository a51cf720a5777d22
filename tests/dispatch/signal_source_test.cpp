/*
 * Sends real signals to the test process and checks the sources that catch them. Creating a source
 * already replaces the signal's disposition, resuming it lets the handler run on the queue, and
 * cancelling or dropping it puts the earlier disposition back. Dispositions belong to the whole
 * process, so a source left alive would affect later tests.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "dispatch.h"
#include "wait_support.h"

using namespace dispatch;
using namespace dispatch_test;

namespace {

class SignalSourceTest : public ::testing::Test {
 protected:
  // Handlers write to the fixture through this, so a run still queued has to finish before the
  // members go.
  void TearDown() override { drain(queue); }

  SourcePtr countingSource(int signo) {
    SourcePtr source = source_signal_create(signo, queue);
    source_set_event_handler(source, [this] {
      ranOnQueueThread = syscall(SYS_gettid) != testThread;
      ++runs;
    });
    return source;
  }

  QueuePtr queue = queue_create("com.qel.test.signal");
  const long testThread = syscall(SYS_gettid);
  std::atomic<bool> ranOnQueueThread{false};
  std::atomic<int> runs{0};
};

}  // namespace

TEST_F(SignalSourceTest, RunsItsHandlerOnTheQueueForASignalThatWouldKill) {
  SourcePtr source = countingSource(SIGHUP);
  ASSERT_NE(source, nullptr);
  resume(source);
  ASSERT_EQ(raise(SIGHUP), 0);
  ASSERT_TRUE(waitFor([&] { return runs.load() == 1; }));
  EXPECT_TRUE(ranOnQueueThread.load());

  // Sent from another thread, several at once: merged perhaps, never lost.
  std::thread([] { kill(getpid(), SIGHUP); }).join();
  ASSERT_TRUE(waitFor([&] { return runs.load() >= 2; }));
  const int before = runs.load();
  for (int i = 0; i < 5; ++i) raise(SIGHUP);
  EXPECT_TRUE(waitFor([&] { return runs.load() > before; }));
  source_cancel(source);
}

TEST_F(SignalSourceTest, CancelGivesTheEarlierDispositionBack) {
  struct sigaction ignore {};
  // Starting from SIG_IGN rather than the default lets a restored disposition be told from a mere
  // reset to SIG_DFL. The disposition found at the start is kept in earlier and put back at the
  // end.
  ignore.sa_handler = SIG_IGN;
  struct sigaction earlier {};
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &earlier), 0);

  SourcePtr source = countingSource(SIGUSR2);
  ASSERT_NE(source, nullptr);
  struct sigaction during {};
  sigaction(SIGUSR2, nullptr, &during);
  EXPECT_NE(during.sa_handler, SIG_IGN);

  source_cancel(source);
  struct sigaction after {};
  sigaction(SIGUSR2, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  // A signal after the cancel reaches no handler, and a new source does not see it.
  raise(SIGUSR2);
  SourcePtr again = countingSource(SIGUSR2);
  ASSERT_NE(again, nullptr);
  resume(again);
  // Had the new source picked up the earlier signal, this gives its handler the chance to run
  // before the count is read.
  drain(queue);
  EXPECT_EQ(runs.load(), 0);
  again.reset();  // dropping the last reference cancels too
  sigaction(SIGUSR2, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  sigaction(SIGUSR2, &earlier, nullptr);
}

TEST_F(SignalSourceTest, RefusesWhatCannotBeCaughtAndASecondSourceForOneSignal) {
  struct Case {
    int signo;
    int error;
  };
  // SIGKILL and SIGSTOP cannot be caught; 0 and NSIG lie just outside the range of valid signal
  // numbers.
  for (const Case &c : {Case{SIGKILL, EINVAL}, Case{SIGSTOP, EINVAL}, Case{0, EINVAL}, Case{NSIG, EINVAL}}) {
    // Cleared first, so that the value checked below cannot be left over from an earlier call.
    errno = 0;
    EXPECT_EQ(source_signal_create(c.signo, queue), nullptr) << c.signo;
    EXPECT_EQ(errno, c.error) << c.signo;
  }
  SourcePtr first = countingSource(SIGUSR1);
  ASSERT_NE(first, nullptr);
  errno = 0;
  EXPECT_EQ(source_signal_create(SIGUSR1, queue), nullptr);
  EXPECT_EQ(errno, EBUSY);
  // The refused second one leaves the first working.
  resume(first);
  raise(SIGUSR1);
  EXPECT_TRUE(waitFor([&] { return runs.load() == 1; }));
  source_cancel(first);
  // Cancelling freed the signal, so it can be claimed again where the second source got EBUSY. The
  // new source is a temporary and is dropped within this statement.
  EXPECT_NE(countingSource(SIGUSR1), nullptr);
}
