// A process as the backend keys its state: the pid together with the process's start time, so a
// pid the system hands out again later is a different process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace memorystatus_linux {

struct ProcessIdentity {
  pid_t pid = 0;
  uint64_t startTime = 0;  // clock ticks after boot, field 22 of /proc/PID/stat
  bool operator==(const ProcessIdentity &) const = default;
};

// The identity of the running process `pid`; false with errno ESRCH when there is none.
bool readProcessIdentity(pid_t pid, ProcessIdentity &identity);
// Whether that very process still runs.
bool isRunning(const ProcessIdentity &identity);
// "/proc/PID".
std::string procDir(pid_t pid);

}  // namespace memorystatus_linux
