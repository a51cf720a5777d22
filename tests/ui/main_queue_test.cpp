// Timers fire on the main run loop and never after they are invalidated; the display observer
// hears once per render however many changes come.
#include <gtest/gtest.h>

#include "dispatch.h"
#include "main_queue_wait.h"
#include "ui.h"

namespace {

// Drives timers and the display observer through their public calls and counts callbacks in local
// variables. The timer cases depend on the main queue being served from the test's own thread,
// with a two-second limit, so a timer that never fires fails an expectation instead of hanging the
// run. The display case calls everything directly and waits for nothing.
bool serveMainQueueUntil(const std::function<bool()> &done) {
  return test_support::runMainQueueUntil(done, std::chrono::seconds(2));
}

TEST(Timer, RepeatsOnTheMainRunLoopUntilInvalidated) {
  int fired = 0;
  const std::thread::id mainThread = std::this_thread::get_id();
  bool onMain = true;
  auto timer = ui::Timer::scheduledTimerWithTimeInterval(0.01, true, [&](ui::Timer &t) {
    onMain = onMain && std::this_thread::get_id() == mainThread;
    if (++fired == 3) t.invalidate();
  });
  EXPECT_TRUE(serveMainQueueUntil([&] { return fired >= 3; }));
  int afterInvalidate = fired;
  bool later = false;
  // Fifty milliseconds is room for about five more 0.01 s periods, so a timer still running after
  // invalidate would push fired past 3.
  dispatch::after(std::chrono::milliseconds(50), dispatch::main_queue(), [&] { later = true; });
  serveMainQueueUntil([&] { return later; });
  EXPECT_EQ(fired, afterInvalidate);
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(timer->isValid());
}

TEST(Timer, AOneShotTimerFiresOnce) {
  int fired = 0;
  auto timer = ui::Timer::scheduledTimerWithTimeInterval(0.005, false, [&](ui::Timer &) { ++fired; });
  EXPECT_TRUE(serveMainQueueUntil([&] { return fired == 1; }));
  EXPECT_FALSE(timer->isValid());
}

TEST(Display, OneNotificationPerRender) {
  int notified = 0;
  ui::setDisplayObserver([&] { ++notified; });
  ui::Label label;
  label.setText("a");
  label.setText("b");
  EXPECT_EQ(notified, 1);
  ui::displayWillRender();
  // A change between displayWillRender and displayDidRender must not notify, so the count stays 1
  // until the next change after the render.
  label.setText("made while drawing");
  ui::displayDidRender();
  EXPECT_EQ(notified, 1);
  label.setText("c");
  EXPECT_EQ(notified, 2);
  // The observer captures a local by reference, so it must be removed before the test returns.
  ui::setDisplayObserver(nullptr);
}

}  // namespace
