#include "idle_footprint.h"

#include <malloc.h>

#include <chrono>

#include "daemon_queues.h"
#include "dispatch.h"
#include "queue_check.h"
#include "resident_code.h"
#include "target_tables.h"

namespace {

constexpr dispatch::Nanoseconds kQuietBeforeGivingBack = std::chrono::seconds(1);
constexpr dispatch::Nanoseconds kGivingBackLeeway = std::chrono::milliseconds(250);

void giveBack() {
  // A pass's configuration, records and lines are freed in the middle of the queue thread's
  // heap, which malloc returns to the system only from its top.
  malloc_trim(0);
  // Code pages come back with a minor fault when the work runs again.
  proc_release_resident_code();
}

}  // namespace

void giveBackWhenQuiet() {
  ON_QUEUE_ONLY(debounceQueue());
  TargetTables &tables = targetTables();
  if (!tables.giveBackTimer) {
    tables.giveBackTimer = dispatch::source_timer_create(debounceQueue());
    dispatch::source_set_event_handler(tables.giveBackTimer, giveBack);
    dispatch::resume(tables.giveBackTimer);
  }
  // Set afresh by all work, from the queue's own thread (no wake-up): it fires only once the work
  // has been quiet for that long.
  dispatch::source_set_timer(tables.giveBackTimer, kQuietBeforeGivingBack, dispatch::FOREVER, kGivingBackLeeway);
}
