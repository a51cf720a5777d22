// What /proc tells about a process beyond its listing: who holds a file's flock, and which
// capabilities a process runs with. Linux has no libproc call for either.
//
// Contract:
//  - proc_flock_holder(inode, &pid): the pid of a process holding a flock(2) lock on the file with
//    that inode number, from /proc/locks (read only: no lock is taken, so asking never keeps the
//    holder from taking it); returns 1 with pid set when one holds it, 0 when none, -1 with errno
//    when /proc/locks cannot be read. Only the inode is matched, since overlay and bind mounts
//    show another device number in /proc/locks than stat(2) gives.
//  - proc_pid_capeff(pid, &caps): the process's effective capability set (CapEff of
//    /proc/PID/status, bit N = capability N); 0, or -1 with errno (ENOENT: no such process).
#pragma once

#include <stdint.h>
#include <sys/types.h>

int proc_flock_holder(uint64_t inode, pid_t *pid);
int proc_pid_capeff(pid_t pid, uint64_t *caps);
