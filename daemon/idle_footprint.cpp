#include "idle_footprint.h"

#include <malloc.h>

#include <chrono>
#include <cstdint>

#include "daemon_queues.h"
#include "dispatch.h"
#include "resident_code.h"

namespace {

constexpr dispatch::Nanoseconds kQuietBeforeGivingBack = std::chrono::seconds(1);

// Only the debounce queue's thread touches them.
uint64_t passesEnded = 0;
bool startUpOver = false;

void giveBack() {
  // A pass's configuration, records and lines are freed in the middle of the queue thread's
  // heap, which malloc returns to the system only from its top.
  malloc_trim(0);
  if (startUpOver) return;
  startUpOver = true;
  proc_release_resident_code();
}

}  // namespace

void giveBackAfterPass() {
  const uint64_t pass = ++passesEnded;
  dispatch::after(kQuietBeforeGivingBack, debounceQueue(), [pass] {
    if (pass == passesEnded) giveBack();
  });
}
