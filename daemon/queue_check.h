// The queue a function must run on, checked at its entry: what that queue alone touches has no
// lock of its own, so a call from any other thread is a fault of the caller. Checked where NDEBUG
// is not defined and in the sanitizer builds (VANTRELL_QUEUE_CHECKS); elsewhere the check and its
// argument cost nothing.
#pragma once

#include "daemon_queues.h"
#include "dispatch.h"

#if !defined(NDEBUG) || defined(VANTRELL_QUEUE_CHECKS)
#define ON_QUEUE_ONLY(queue) dispatch::assert_queue(queue)
#else
#define ON_QUEUE_ONLY(queue) ((void)0)
#endif
