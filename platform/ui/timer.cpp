#include "timer.h"

#include <chrono>

#include "dispatch.h"

namespace ui {

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block) {
  auto timer = std::make_shared<Timer>(seconds, repeats, std::move(block));
  auto period = std::chrono::duration_cast<dispatch::Nanoseconds>(std::chrono::duration<double>(seconds > 0 ? seconds : 0.0001));
  timer->source_ = dispatch::source_timer_create(dispatch::main_queue());
  dispatch::source_set_timer(timer->source_, period, repeats ? period : dispatch::FOREVER, period / 10);
  // The run loop keeps the timer while it is valid, as it does on the device.
  dispatch::source_set_event_handler(timer->source_, [timer] { timer->fire(); });
  dispatch::resume(timer->source_);
  return timer;
}

Timer::Timer(double seconds, bool repeats, Block block) : seconds_(seconds), repeats_(repeats), block_(std::move(block)) {}

Timer::~Timer() {
  if (source_) dispatch::source_cancel(source_);
}

void Timer::invalidate() {
  if (!valid_) return;
  valid_ = false;
  block_ = nullptr;
  if (source_) {
    // Cancelling releases the handler's hold on this timer.
    auto source = std::move(source_);
    dispatch::source_cancel(source);
  }
}

void Timer::fire() {
  if (!valid_) return;
  auto keepAlive = std::static_pointer_cast<Timer>(shared_from_this());
  Block block = block_;
  if (!repeats_) invalidate();
  if (block) block(*this);
}

}  // namespace ui
