// The kernel's priority list built from /proc: one memorystatus_priority_entry_t per process.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace memorystatus_linux {

// pid 0 lists every process, another pid that one alone. No buffer: the bytes needed. A buffer:
// whole entries that fit, returning the bytes filled. -1 with errno.
int priorityList(pid_t pid, void *buffer, size_t size);

}  // namespace memorystatus_linux
