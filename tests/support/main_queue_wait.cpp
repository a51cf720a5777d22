/*
 * Runs the main queue's loop while a repeating timer on that queue checks a condition, and stops
 * the loop once the condition holds or the time is up.
 */
#include "main_queue_wait.h"

#include "dispatch.h"

namespace test_support {

bool runMainQueueUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto poll = dispatch::source_timer_create(dispatch::main_queue());
  dispatch::source_set_timer(poll, std::chrono::milliseconds(5), std::chrono::milliseconds(5), std::chrono::milliseconds(1));
  dispatch::source_set_event_handler(poll, [&] {
    if (done() || std::chrono::steady_clock::now() > deadline) dispatch::RunLoop::stop();
  });
  dispatch::resume(poll);
  dispatch::RunLoop::run();
  // The handler refers to this call's locals, so the timer must not fire after the return.
  dispatch::source_cancel(poll);
  return done();
}

}  // namespace test_support
