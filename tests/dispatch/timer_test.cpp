#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "dispatch.h"
#include "manual_clock.h"
#include "manual_time.h"
#include "wait_support.h"

using namespace dispatch;
using namespace dispatch_test;

namespace {

class TimerTest : public ::testing::Test {
 protected:
  // A run still in progress when a test ends must not outlive what it writes to.
  ~TimerTest() override { drain(queue); }

  // The time timers are measured against.
  Clock::time_point now() const { return clock ? clock->now() : Clock::now(); }

  // A timer whose handler records when it ran (written on the queue, read after drain()).
  SourcePtr recordingTimer() {
    SourcePtr timer = source_timer_create(queue);
    source_set_event_handler(timer, [this] {
      fired.push_back(now());
      ++count;
    });
    return timer;
  }

  // Moves the manual clock on and lets the queue run what became due.
  void advance(Nanoseconds span) { test_support::advance(*clock, span, queue); }

  std::optional<ManualClock> clock;  // for the tests that move time themselves
  QueuePtr queue = queue_create("com.qel.test.timer");
  std::vector<Clock::time_point> fired;
  std::atomic<int> count{0};
};

// Time moves only when the test moves it: what a timer must not do yet is seen at once, and
// "never again" is an hour later.
class ManualTimerTest : public TimerTest {
 protected:
  ManualTimerTest() { clock.emplace(); }
};

constexpr auto kAnHour = std::chrono::hours(1);

}  // namespace

TEST_F(ManualTimerTest, OneShotFiresOnceAndNotBeforeItsStart) {
  SourcePtr timer = recordingTimer();
  const auto armed = now();
  source_set_timer(timer, milliseconds(30), FOREVER, Nanoseconds::zero());
  resume(timer);

  advance(milliseconds(29));
  EXPECT_EQ(count, 0);
  advance(milliseconds(1));
  EXPECT_EQ(count, 1);
  advance(kAnHour);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_GE(fired[0] - armed, milliseconds(30));
}

TEST_F(ManualTimerTest, StaysSilentUntilResumedAndNeverFiresWithAStartOfForever) {
  SourcePtr timer = recordingTimer();
  source_set_timer(timer, milliseconds(5), FOREVER, Nanoseconds::zero());
  SourcePtr never = recordingTimer();
  source_set_timer(never, FOREVER, milliseconds(1), Nanoseconds::zero());
  resume(never);
  advance(kAnHour);
  EXPECT_EQ(count, 0);

  resume(timer);
  resume(timer);
  test_support::runDueTimers(queue);
  EXPECT_EQ(count, 1);
  advance(kAnHour);
  EXPECT_EQ(count, 1);
}

// Nothing but the clock wakes the queue here: no work is submitted after the timer is armed.
TEST_F(ManualTimerTest, MovingTheClockPastATimerWakesItsQueue) {
  SourcePtr timer = recordingTimer();
  source_set_timer(timer, milliseconds(30), FOREVER, Nanoseconds::zero());
  resume(timer);
  drain(queue);
  clock->advance(milliseconds(30));
  EXPECT_TRUE(waitFor([&] { return count == 1; }));
}

// A queue asleep on the manual clock has no timeout; when the clock goes, the timer must still fire.
TEST_F(ManualTimerTest, TimersArmedOnTheManualClockFireOnTheMonotonicOneWhenItGoes) {
  SourcePtr timer = recordingTimer();
  source_set_timer(timer, milliseconds(20), FOREVER, Nanoseconds::zero());
  resume(timer);
  drain(queue);
  clock.reset();
  EXPECT_TRUE(waitFor([&] { return count == 1; }));
}

TEST_F(TimerTest, RepeatingTimerKeepsItsPeriodWithoutFiringEarly) {
  SourcePtr timer = recordingTimer();
  const auto armed = Clock::now();
  const auto period = milliseconds(15);
  source_set_timer(timer, milliseconds(20), period, Nanoseconds::zero());
  resume(timer);

  ASSERT_TRUE(waitFor([&] { return count >= 6; }));
  source_cancel(timer);
  drain(queue);
  // The k-th run is due at start + k periods; a missed period is merged, never run early.
  for (size_t k = 0; k < fired.size(); ++k) {
    EXPECT_GE(fired[k] - armed, milliseconds(20) + k * period) << "run " << k;
  }
}

TEST_F(ManualTimerTest, SettingTheTimerAgainRestartsItFromNow) {
  SourcePtr timer = recordingTimer();
  source_set_timer(timer, milliseconds(60), FOREVER, Nanoseconds::zero());
  resume(timer);
  advance(milliseconds(30));
  const auto rearmed = now();
  source_set_timer(timer, milliseconds(60), FOREVER, Nanoseconds::zero());

  advance(milliseconds(59));  // past the first start
  EXPECT_EQ(count, 0);
  advance(milliseconds(1));
  EXPECT_EQ(count, 1);
  advance(kAnHour);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_GE(fired[0] - rearmed, milliseconds(60));
}

TEST_F(TimerTest, TimersInsideEachOthersLeewayFireInOneWakeUpAndNeverEarly) {
  const auto armed = Clock::now();
  SourcePtr lenient = recordingTimer();
  source_set_timer(lenient, milliseconds(20), FOREVER, milliseconds(200));
  SourcePtr strict = source_timer_create(queue);
  Clock::time_point strictFired;
  source_set_event_handler(strict, [&] {
    strictFired = Clock::now();
    ++count;
  });
  source_set_timer(strict, milliseconds(50), FOREVER, Nanoseconds::zero());
  resume(lenient);
  resume(strict);

  ASSERT_TRUE(waitFor([&] { return count == 2; }));
  drain(queue);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_GE(fired[0] - armed, milliseconds(20));
  EXPECT_GE(strictFired - armed, milliseconds(50));
  // Nothing else wakes this queue: the lenient timer waits inside its leeway for the strict one.
  EXPECT_GE(fired[0] - armed, milliseconds(50));
}

TEST_F(ManualTimerTest, CancelOnItsOwnQueueStopsTheHandlerAtOnce) {
  // A handler that cancels itself after three runs, and two timers due together where whichever
  // runs first cancels the other: the other must not run even though it was already due.
  SourcePtr self = source_timer_create(queue);
  std::atomic<int> selfRuns{0};
  source_set_event_handler(self, [&] {
    if (++selfRuns == 3) source_cancel(self);
  });
  source_set_timer(self, Nanoseconds::zero(), milliseconds(1), Nanoseconds::zero());

  SourcePtr first = source_timer_create(queue);
  SourcePtr second = source_timer_create(queue);
  std::atomic<int> pairRuns{0};
  source_set_event_handler(first, [&] {
    ++pairRuns;
    source_cancel(second);
  });
  source_set_event_handler(second, [&] {
    ++pairRuns;
    source_cancel(first);
  });
  // Both armed inside one work item so that they are due at the same moment.
  sync(queue, [&] {
    for (const SourcePtr &timer : {first, second}) {
      source_set_timer(timer, milliseconds(10), FOREVER, Nanoseconds::zero());
      resume(timer);
    }
    resume(self);
  });

  // A millisecond at a time: missed periods would merge into one run.
  for (int step = 0; step < 10; ++step) advance(milliseconds(1));
  ASSERT_TRUE(selfRuns == 3 && pairRuns >= 1);
  advance(kAnHour);
  EXPECT_EQ(selfRuns, 3);
  EXPECT_TRUE(source_testcancel(self));
  EXPECT_EQ(pairRuns, 1);
}

TEST_F(ManualTimerTest, CancelFromAnotherThreadLetsOnlyTheRunInProgressFinish) {
  SourcePtr timer = source_timer_create(queue);
  std::atomic<bool> inside{false};
  std::atomic<int> runs{0};
  source_set_event_handler(timer, [&] {
    inside = true;
    std::this_thread::sleep_for(milliseconds(20));
    ++runs;
    inside = false;
  });
  source_set_timer(timer, Nanoseconds::zero(), milliseconds(1), Nanoseconds::zero());
  resume(timer);
  ASSERT_TRUE(waitFor([&] { return inside.load(); }));

  source_cancel(timer);
  const int atCancel = runs;
  advance(kAnHour);
  EXPECT_LE(runs, atCancel + 1);
  EXPECT_TRUE(source_testcancel(timer));
}

TEST_F(ManualTimerTest, CancelReleasesTheHandlerAndDroppingTheLastReferenceIsSafeAnywhere) {
  // The handler holds its own timer, as a self-cancelling handler does: cancel must break the cycle.
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  SourcePtr timer = source_timer_create(queue);
  std::weak_ptr<Source> timerWatch = timer;
  source_set_event_handler(timer, [timer, alive] { source_cancel(timer); });
  alive.reset();
  source_set_timer(timer, milliseconds(1), milliseconds(1), Nanoseconds::zero());
  resume(timer);
  timer.reset();
  advance(milliseconds(1));

  EXPECT_TRUE(waitFor([&] { return watch.expired() && timerWatch.expired(); }));

  // Dropping an armed timer's last reference on its own queue, from inside another handler.
  SourcePtr doomed = recordingTimer();
  source_set_timer(doomed, milliseconds(1), milliseconds(1), Nanoseconds::zero());
  resume(doomed);
  advance(milliseconds(1));
  ASSERT_GE(count, 1);
  async(queue, [&] { doomed.reset(); });
  drain(queue);
  const int atDrop = count;
  advance(kAnHour);
  EXPECT_EQ(count, atDrop);
}
