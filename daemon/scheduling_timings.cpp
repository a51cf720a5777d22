/*
 * Hands each caller a copy of the current daemon's timings.
 */
#include "scheduling_timings.h"

#include "daemon.h"

SchedulingTimings schedulingTimings() { return currentDaemon().timings; }
