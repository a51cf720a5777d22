/*
 * Checks that RunLoop::run serves the main queue on whichever thread calls it, here a helper
 * thread, and that a stop made ahead of a run ends that run. The main queue and the run loop are
 * shared by the whole process, so a run or a stop left over from one test would reach the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.h"
#include "wait_support.h"

using namespace dispatch;
using namespace dispatch_test;

namespace {

// A stand-in main thread; stops its run loop and joins even when an assertion ends the test early.
class MainThread {
 public:
  MainThread()
      : thread([this] {
          RunLoop::run();
          returned = true;
        }) {}
  ~MainThread() { stopAndJoin(); }
  void stopAndJoin() {
    // A test may call this before the destructor does. The second call must not stop again: with
    // no run left to end, that stop would end the next one.
    if (!thread.joinable()) return;
    RunLoop::stop();
    thread.join();
  }
  std::thread::id id() const { return threadId; }

  // Declared before thread, so it is initialised before the new thread can write to it.
  std::atomic<bool> returned{false};

 private:
  std::thread thread;
  // Copied while the thread is joinable, as get_id() gives an empty id after join. It has to be
  // declared after thread.
  const std::thread::id threadId = thread.get_id();
};

}  // namespace

TEST(RunLoop, ServesTheMainQueueOnTheCallingThreadUntilStopped) {
  std::thread::id servedOn;
  std::vector<std::string> steps;
  MainThread mainThread;

  async(main_queue(), [&] {
    servedOn = std::this_thread::get_id();
    steps.push_back("async");
  });
  after(milliseconds(10), main_queue(), [&] { steps.push_back("after"); });
  SourcePtr timer = source_timer_create(main_queue());
  source_set_event_handler(timer, [&] { steps.push_back("timer"); });
  source_set_timer(timer, milliseconds(20), FOREVER, Nanoseconds::zero());
  resume(timer);
  ASSERT_TRUE(waitFor([&] {
    size_t count = 0;
    sync(main_queue(), [&] { count = steps.size(); });
    return count == 3;
  }));
  EXPECT_FALSE(mainThread.returned);

  mainThread.stopAndJoin();
  EXPECT_TRUE(mainThread.returned);
  EXPECT_EQ(servedOn, mainThread.id());
  EXPECT_EQ(steps, (std::vector<std::string>{"async", "after", "timer"}));
}

TEST(RunLoop, StopBeforeRunEndsThatRunAndWorkWaitsForTheNextOne) {
  RunLoop::stop();
  std::thread([] { RunLoop::run(); }).join();

  std::atomic<bool> ran{false};
  async(main_queue(), [&] { ran = true; });
  MainThread second;
  EXPECT_TRUE(waitFor([&] { return ran.load(); }));
}
