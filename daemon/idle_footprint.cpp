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

void giveBack() {
  // A pass's configuration, records and lines are freed in the middle of the queue thread's
  // heap, which malloc returns to the system only from its top.
  malloc_trim(0);
  // The process's start-up code is given back once, whichever daemon object runs in it.
  static bool startUpOver = false;
  if (startUpOver) return;
  startUpOver = true;
  proc_release_resident_code();
}

}  // namespace

void giveBackAfterPass() {
  ON_QUEUE_ONLY(debounceQueue());
  TargetTables &tables = targetTables();
  // Set afresh by every pass: it fires only once passes have been quiet for that long.
  if (tables.giveBackTimer) dispatch::source_cancel(tables.giveBackTimer);
  tables.giveBackTimer = dispatch::source_timer_create(debounceQueue());
  dispatch::source_set_timer(tables.giveBackTimer, kQuietBeforeGivingBack, dispatch::FOREVER, dispatch::Nanoseconds(0));
  dispatch::source_set_event_handler(tables.giveBackTimer, giveBack);
  dispatch::resume(tables.giveBackTimer);
}
