// The BSD priority calls with the device's extra `which` value for the process role.
//
// Contract:
//  - darwin::getpriority(PRIO_PROCESS, pid): the process's nice value; -1 with errno on failure
//    (callers clear errno first, since -1 is also a valid nice value).
//  - darwin::setpriority(PRIO_PROCESS, pid, value): 0 or -1 with errno. The value is applied to
//    every thread of the process (on Linux a nice value belongs to one thread); the nice value read
//    back is the main thread's.
//  - darwin::setpriority(PRIO_DARWIN_ROLE, pid, role): records the role; 0 or -1 with errno.
//  - darwin::getpid(): the calling process's pid.
//  - darwin::getpriority_range(pid, &lowest, &highest) (a Linux extension): the lowest and the
//    highest nice value among the process's threads, so that a thread changed on its own shows;
//    0, or -1 with errno (ESRCH when there is no such process).
// Implemented by the memory-status backend that the program links.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#define PRIO_DARWIN_ROLE 6
#define PRIO_DARWIN_ROLE_DEFAULT 0
#define PRIO_DARWIN_ROLE_UI_FOCAL 1

namespace darwin {

int getpriority(int which, id_t who);
int setpriority(int which, id_t who, int value);
pid_t getpid();
int getpriority_range(pid_t pid, int *lowest, int *highest);

}  // namespace darwin
