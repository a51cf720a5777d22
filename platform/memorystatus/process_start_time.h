// Telling one process from a later one given the same pid (Linux extension of the memory-status
// backends).
//
// Contract of memorystatus_process_start_time(pid, startTime):
//  - 0 with *startTime set to the process's start time, the key the backend keeps its per-process
//    state under together with the pid; -1 with errno ESRCH when there is no such process, EINVAL
//    when startTime is null.
//  - The value means nothing on its own: it is only compared with an earlier answer for the same
//    pid. Equal: the same process.
// Both backends implement it: the Linux one from the kernel's record of the process (clock ticks
// after boot), the simulated one from its model (see sim_kernel.h).
#pragma once

#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

int memorystatus_process_start_time(pid_t pid, uint64_t *startTime);

#ifdef __cplusplus
}
#endif
