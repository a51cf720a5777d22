/*
 * Runs serial queues on real threads and checks the order of work, mutual exclusion, nested sync,
 * delayed work, the end of a dropped queue's thread and its sleep when idle. Work handed over with
 * async, sync or after writes into locals captured by reference, most of them without a lock; the
 * test thread reads those once drain or sync has returned, and polls only atomics or /proc through
 * waitFor. Kernel thread ids taken inside the queue tie its work to one thread and let its
 * switches be read from /proc.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.h"
#include "wait_support.h"

using namespace dispatch;
using namespace dispatch_test;

namespace {

long threadId() { return syscall(SYS_gettid); }

// Voluntary context switches of one of this process's threads: each sleep the thread leaves counts.
long voluntarySwitches(long tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The match must be at position 0, so the "nonvoluntary_ctxt_switches:" line is not taken for
    // it. The key with its colon is 24 characters long, and stol skips the tab that follows.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  // Reached when the status file cannot be opened, as for a thread that has ended. A real count is
  // never negative, so callers can test for < 0.
  return -1;
}

}  // namespace

TEST(SerialQueue, RunsWorkInSubmissionOrderOnOneThreadOfItsOwn) {
  QueuePtr queue = queue_create("com.qel.test.order");
  ASSERT_NE(queue, nullptr);
  EXPECT_STREQ(queue_get_label(queue), "com.qel.test.order");

  std::vector<int> order;
  std::vector<long> threads;
  for (int i = 0; i < 1000; ++i) {
    // i is copied because the loop has moved on by the time the work runs; the vectors are shared
    // and stay valid until drain returns.
    async(queue, [&, i] {
      order.push_back(i);
      threads.push_back(threadId());
    });
  }
  drain(queue);

  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(threads.front(), threadId());
  EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 1000);
}

TEST(SerialQueue, WorkFromManyThreadsRunsOneAtATimeKeepingEachSendersOrder) {
  QueuePtr queue = queue_create("com.qel.test.many");
  constexpr int kSenders = 8;
  constexpr int kItems = 500;
  // Deliberately unsynchronised: the queue is the only thing that makes these accesses safe.
  int running = 0;
  int overlaps = 0;
  std::map<int, std::vector<int>> seen;

  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&, sender] {
      for (int i = 0; i < kItems; ++i) {
        async(queue, [&, sender, i] {
          // Were two items to overlap, the second would raise running from 1 to 2 and be counted.
          if (++running != 1) ++overlaps;
          seen[sender].push_back(i);
          --running;
        });
      }
    });
  }
  // Joining first means all 4000 items (8 senders of 500) are submitted before drain is called.
  for (auto &thread : senders) thread.join();
  drain(queue);

  EXPECT_EQ(overlaps, 0);
  ASSERT_EQ(seen.size(), size_t{kSenders});
  for (auto &[sender, items] : seen) {
    ASSERT_EQ(items.size(), size_t{kItems}) << "sender " << sender;
    // A sender submits 0 to 499 in rising order, so a sorted list shows its order was kept. How
    // the senders interleave is left open.
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end())) << "sender " << sender;
  }
}

TEST(SerialQueue, SyncSeesEarlierWorkAndRunsAtOnceWhenCalledFromTheQueueItself) {
  QueuePtr queue = queue_create("com.qel.test.sync");
  std::vector<std::string> steps;
  async(queue, [&] {
    // Keeps the first item busy while sync is called; a sync that did not wait its turn would put
    // "sync" ahead of "async".
    std::this_thread::sleep_for(milliseconds(20));
    steps.push_back("async");
  });
  sync(queue, [&] { steps.push_back("sync"); });
  EXPECT_EQ(steps, (std::vector<std::string>{"async", "sync"}));

  // Waiting for itself would never end.
  sync(queue, [&] { sync(queue, [&] { steps.push_back("nested"); }); });
  EXPECT_EQ(steps.back(), "nested");
}

// Work and handlers of a queue pass its check, nested sync included; any other thread, another
// queue's among them, ends the process with the queue's label.
TEST(SerialQueue, AssertQueuePassesOnlyOnTheQueueItself) {
  // This style starts the test program afresh for a death check. A plain fork copies only the
  // calling thread, so the child would lack the threads that run the queues' work.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QueuePtr queue = queue_create("com.qel.test.assert");
  QueuePtr other = queue_create("com.qel.test.other");
  bool checked = false;
  sync(queue, [&] {
    assert_queue(queue);
    sync(queue, [&] { assert_queue(queue); });
    // Reached only if both checks above returned, the direct one and the one in the nested sync.
    checked = true;
  });
  EXPECT_TRUE(checked);
  EXPECT_DEATH(assert_queue(queue), "not running on queue \"com.qel.test.assert\"");
  EXPECT_DEATH(sync(other, [&] { assert_queue(queue); }), "com.qel.test.assert");
  EXPECT_DEATH(assert_queue(nullptr), "not running on queue");
}

TEST(SerialQueue, AfterRunsNoEarlierThanItsDelayAndInDueOrder) {
  QueuePtr queue = queue_create("com.qel.test.after");
  const auto submitted = Clock::now();
  std::vector<std::pair<int, Clock::duration>> runs;
  std::atomic<int> count{0};
  // Submitted out of due order, so running them as they came would give 40, 10, 25, 0 instead of
  // the expected 0, 10, 25, 40. Elapsed time counts from before the first call, so it never
  // understates an item's wait.
  for (int delay : {40, 10, 25, 0}) {
    after(milliseconds(delay), queue, [&, delay] {
      runs.emplace_back(delay, Clock::now() - submitted);
      ++count;
    });
  }
  ASSERT_TRUE(waitFor([&] { return count == 4; }));
  drain(queue);

  std::vector<int> order;
  for (auto &[delay, elapsed] : runs) {
    order.push_back(delay);
    EXPECT_GE(elapsed, milliseconds(delay));
  }
  EXPECT_EQ(order, (std::vector<int>{0, 10, 25, 40}));
}

TEST(SerialQueue, DroppedQueueStillRunsWhatWasSubmittedThenEndsItsThread) {
  std::atomic<int> ran{0};
  std::atomic<long> tid{0};
  {
    QueuePtr queue = queue_create("com.qel.test.drop");
    async(queue, [&] { tid = threadId(); });
    for (int i = 0; i < 10; ++i) async(queue, [&] { ++ran; });
    // Still pending when the scope drops the test's only reference. It brings the expected total
    // to 11, after the ten immediate items.
    after(milliseconds(20), queue, [&] { ++ran; });
  }
  ASSERT_TRUE(waitFor([&] { return ran == 11; }));
  // The thread's /proc entry goes away once it has ended.
  EXPECT_TRUE(waitFor([&] { return voluntarySwitches(tid) < 0; }));
}

TEST(SerialQueue, IdleQueueWithAFarTimerMakesNoWakeUps) {
  QueuePtr queue = queue_create("com.qel.test.idle");
  long tid = 0;
  sync(queue, [&] { tid = threadId(); });
  SourcePtr patrol = source_timer_create(queue);
  source_set_event_handler(patrol, [] {});
  source_set_timer(patrol, std::chrono::hours(1), std::chrono::hours(1), std::chrono::seconds(5));
  resume(patrol);
  drain(queue);
  // Gives the thread time to fall asleep before the first reading, since going to sleep itself
  // counts as a voluntary switch.
  std::this_thread::sleep_for(milliseconds(50));

  const long before = voluntarySwitches(tid);
  std::this_thread::sleep_for(milliseconds(300));
  const long afterIdle = voluntarySwitches(tid);

  // Without this, two failed readings of -1 would compare equal and pass.
  ASSERT_GE(before, 0);
  EXPECT_EQ(afterIdle, before);
}
