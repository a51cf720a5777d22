// Process listing in the style of libproc, over Linux's /proc.
//
// Contract:
//  - proc_listpids(PROC_ALL_PIDS, 0, NULL, 0) returns the number of bytes a buffer needs for the
//    current process list (4 bytes per pid, with some headroom for processes that start meanwhile;
//    counted from the system's task total, so it may be well above the process count).
//    With a buffer, fills it with pids (int32, the order /proc lists them, never 0) and returns the
//    number of bytes filled, stopping when the buffer is full. Any other type: -1 with errno EINVAL.
//  - proc_name(pid, buf, size): the process's short name, NUL-terminated, cut to fit; returns its
//    length. Linux cuts /proc/PID/comm at 15 bytes: when the comm is exactly 15 bytes and the
//    basename of the executable starts with it, that basename is reported instead, so long names
//    still match. No such process or no permission: 0 with errno as /proc gives it (ENOENT,
//    EACCES).
//  - proc_pidpath(pid, buf, size): the executable's absolute path (readlink of /proc/PID/exe, a
//    " (deleted)" suffix removed), NUL-terminated; returns its length, or 0 with errno set
//    (ENOENT also for kernel threads, which have no executable; ENAMETOOLONG when the path does
//    not fit: a path is never cut).
#pragma once

#include <stdint.h>

#define PROC_ALL_PIDS 1
#define PROC_PIDPATHINFO_MAXSIZE 4096

#ifdef __cplusplus
extern "C" {
#endif

int proc_listpids(uint32_t type, uint32_t typeinfo, void *buffer, int buffersize);
int proc_name(int pid, void *buffer, uint32_t buffersize);
int proc_pidpath(int pid, void *buffer, uint32_t buffersize);

#ifdef __cplusplus
}
#endif
