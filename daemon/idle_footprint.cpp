#include "idle_footprint.h"

#include <malloc.h>

#include "resident_code.h"

void giveBackAfterPass() {
  // A pass's configuration, records and lines are freed in the middle of the queue thread's
  // heap, which malloc returns to the system only from its top.
  malloc_trim(0);
  static bool startUpOver = false;
  if (startUpOver) return;
  startUpOver = true;
  proc_release_resident_code();
}
