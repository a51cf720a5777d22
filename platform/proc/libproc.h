// Process listing in the style of libproc, over Linux's /proc.
//
// Contract:
//  - proc_listpids(PROC_ALL_PIDS, 0, NULL, 0) returns the number of bytes a buffer needs for the
//    current process list (4 bytes per pid, with some headroom for processes that start meanwhile;
//    counted from the system's task total, so it may be well above the process count).
//    With a buffer, fills it with pids (int32, never 0) and returns the
//    number of bytes filled, stopping when the buffer is full; pids come in ascending order, the
//    order /proc lists them. Any other type: -1 with errno EINVAL.
//  - proc_name(pid, buf, size): the process's short name, NUL-terminated, cut to fit; returns its
//    length. Linux cuts /proc/PID/comm at 15 bytes: when the comm is exactly 15 bytes and the
//    basename of the executable starts with it, that basename is reported instead, so long names
//    still match. No such process or no permission: 0 with errno as /proc gives it (ENOENT,
//    EACCES).
//  - proc_pidpath(pid, buf, size): the executable's absolute path (readlink of /proc/PID/exe, a
//    " (deleted)" suffix removed), NUL-terminated; returns its length, or 0 with errno set
//    (ENOENT also for kernel threads, which have no executable; ENAMETOOLONG when the path does
//    not fit: a path is never cut).
//  - proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, buf, size) fills a struct proc_bsdinfo and returns its
//    size. Linux gives: pbi_status (SZOMB for a zombie or a dead process, SSTOP, SRUN, else
//    SSLEEP), pbi_flags (PROC_FLAG_INEXIT once the process has begun to exit, PROC_FLAG_TRACED
//    while traced), pbi_pid, pbi_ppid, pbi_pgid, the effective, real and saved user and group ids
//    (pbi_uid, pbi_ruid, pbi_svuid, pbi_gid, pbi_rgid, pbi_svgid), pbi_comm (/proc/PID/comm, cut
//    at 15 bytes), pbi_nice (the main thread's), e_tdev, e_tpgid, and the start time
//    pbi_start_tvsec / pbi_start_tvusec counted from the system's boot (so it never moves when
//    the wall clock is set: the same process always gives the same start time, a reused pid a
//    later one); every other field is 0. A buffer smaller than the record: 0 with ENOMEM. Any
//    other flavor: 0 with EINVAL. No such process: 0 with ENOENT (ESRCH when it vanished midway;
//    the answer never mixes two processes that had the same pid).
//  - proc_pidstarttime(pid, &tvsec, &tvusec) (a Linux extension): only the start time that
//    proc_pidinfo gives, from the one file that holds it, for callers that tell a process from a
//    later one under its pid many times over; 0, or -1 with errno.
//  - proc_pididentity(pid, &identity) (a Linux extension): what a scan of every process asks of
//    each, from two reads where the calls above take three: the name as proc_name gives it, the
//    executable's path as proc_pidpath gives it ("" when there is none: a kernel thread) and the
//    start time as proc_pidinfo gives it. 0, or -1 with errno (ENOENT: no such process).
#pragma once

#include <stdint.h>
#include <sys/types.h>

#define PROC_ALL_PIDS 1
#define PROC_PIDPATHINFO_MAXSIZE 4096

#define PROC_PIDTBSDINFO 3
#define MAXCOMLEN 16

// pbi_status
#define SIDL 1
#define SRUN 2
#define SSLEEP 3
#define SSTOP 4
#define SZOMB 5

// pbi_flags
#define PROC_FLAG_SYSTEM 0x1
#define PROC_FLAG_TRACED 0x2
#define PROC_FLAG_INEXIT 0x4

struct proc_bsdinfo {
  uint32_t pbi_flags;
  uint32_t pbi_status;
  uint32_t pbi_xstatus;
  uint32_t pbi_pid;
  uint32_t pbi_ppid;
  uid_t pbi_uid;
  gid_t pbi_gid;
  uid_t pbi_ruid;
  gid_t pbi_rgid;
  uid_t pbi_svuid;
  gid_t pbi_svgid;
  uint32_t rfu_1;
  char pbi_comm[MAXCOMLEN];
  char pbi_name[2 * MAXCOMLEN];
  uint32_t pbi_nfiles;
  uint32_t pbi_pgid;
  uint32_t pbi_pjobc;
  uint32_t e_tdev;
  uint32_t e_tpgid;
  int32_t pbi_nice;
  uint64_t pbi_start_tvsec;
  uint64_t pbi_start_tvusec;
};

#define PROC_PIDTBSDINFO_SIZE ((int)sizeof(struct proc_bsdinfo))

struct proc_identity {
  char name[256];
  char path[PROC_PIDPATHINFO_MAXSIZE];
  uint64_t start_tvsec;
  uint64_t start_tvusec;
};

#ifdef __cplusplus
extern "C" {
#endif

int proc_listpids(uint32_t type, uint32_t typeinfo, void *buffer, int buffersize);
int proc_name(int pid, void *buffer, uint32_t buffersize);
int proc_pidpath(int pid, void *buffer, uint32_t buffersize);
int proc_pidinfo(int pid, int flavor, uint64_t arg, void *buffer, int buffersize);
int proc_pidstarttime(int pid, uint64_t *tvsec, uint64_t *tvusec);
int proc_pididentity(int pid, struct proc_identity *identity);

#ifdef __cplusplus
}
#endif
