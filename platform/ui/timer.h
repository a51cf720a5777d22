// Repeating and one-shot timers on the main run loop (stand-in for NSTimer).
#pragma once

#include <functional>
#include <memory>

#include "object.h"

namespace dispatch {
class Source;
}

namespace ui {

class Timer : public Object {
 public:
  using Block = std::function<void(Timer &timer)>;

  // Fires `block` on the main queue after `seconds`, then every `seconds` when `repeats`.
  static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block);

  Timer(double seconds, bool repeats, Block block);
  ~Timer() override;

  // After it returns on the main thread the block never runs again.
  void invalidate();
  bool isValid() const { return valid_; }
  double timeInterval() const { return seconds_; }
  // Runs the block now (a one-shot timer is then invalid).
  void fire();

 private:
  double seconds_;
  bool repeats_;
  Block block_;
  bool valid_ = true;
  std::shared_ptr<dispatch::Source> source_;
};
using TimerPtr = std::shared_ptr<Timer>;

}  // namespace ui
