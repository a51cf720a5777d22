#include "idle_footprint.h"

#include <malloc.h>

#include "queue_check.h"
#include "resident_code.h"

void giveBackAfterPass() {
  ON_QUEUE_ONLY(debounceQueue());
  // A pass's configuration, records and lines are freed in the middle of the queue thread's
  // heap, which malloc returns to the system only from its top.
  malloc_trim(0);
  // The process's start-up code is given back once, whichever daemon object runs in it.
  static bool startUpOver = false;
  if (startUpOver) return;
  startUpOver = true;
  proc_release_resident_code();
}
