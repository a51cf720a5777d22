#include "scheduling_timings.h"

#include <mutex>

namespace {
std::mutex timingsLock;
SchedulingTimings current;
}  // namespace

SchedulingTimings schedulingTimings() {
  std::lock_guard<std::mutex> guard(timingsLock);
  return current;
}

void setSchedulingTimingsForTesting(const SchedulingTimings &timings) {
  std::lock_guard<std::mutex> guard(timingsLock);
  current = timings;
}
