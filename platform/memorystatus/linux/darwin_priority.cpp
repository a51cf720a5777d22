// The BSD priority calls over Linux: a nice value is per thread there, so a process's nice value
// is set on each of its threads; the process role has no counterpart and is recorded.
#include "darwin_priority.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "proc_listing.h"
#include "process_identity.h"
#include "recorded_state.h"

namespace memorystatus_linux {
namespace {

using namespace linux_util;

pid_t processMeant(id_t who) { return who == 0 ? ::getpid() : static_cast<pid_t>(who); }

// Threads started while this runs keep their old value until the next call.
int setNiceOnEveryThread(pid_t pid, int value) {
  bool anySet = false;
  int failure = 0;
  const Result<void> listed = forEachTask(pid, [&](pid_t tid) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), value) == 0) {
      anySet = true;
    } else if (errno != ESRCH) {  // a thread that just ended is no failure
      failure = errno;
      return false;
    }
    return true;
  });
  if (!listed) {
    errno = ESRCH;
    return -1;
  }
  if (failure != 0 || !anySet) {
    errno = failure != 0 ? failure : ESRCH;
    return -1;
  }
  return 0;
}

// Threads that end meanwhile are passed over; no thread at all is a gone process.
int niceRangeOfThreads(pid_t pid, int &lowest, int &highest) {
  bool anyRead = false;
  const Result<void> listed = forEachTask(pid, [&](pid_t tid) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (nice == -1 && errno != 0) return true;
    lowest = anyRead ? std::min(lowest, nice) : nice;
    highest = anyRead ? std::max(highest, nice) : nice;
    anyRead = true;
    return true;
  });
  if (!listed || !anyRead) {
    errno = ESRCH;
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace memorystatus_linux

namespace darwin {

using namespace memorystatus_linux;

int getpriority(int which, id_t who) {
  if (which == PRIO_DARWIN_ROLE) {
    ProcessIdentity identity;
    if (!readProcessIdentity(processMeant(who), identity)) return -1;
    return recordedStateOf(identity).role;
  }
  if (which == PRIO_PROCESS) who = static_cast<id_t>(processMeant(who));  // Linux's 0 is the calling thread
  return ::getpriority(which, who);
}

int setpriority(int which, id_t who, int value) {
  if (which == PRIO_DARWIN_ROLE) {
    ProcessIdentity identity;
    if (!readProcessIdentity(processMeant(who), identity)) return -1;
    updateRecordedState(identity, [value](RecordedState &state) { state.role = value; });
    return 0;
  }
  if (which == PRIO_PROCESS) return setNiceOnEveryThread(processMeant(who), value);
  return ::setpriority(which, who, value);
}

pid_t getpid() { return ::getpid(); }

int getpriority_range(pid_t pid, int *lowest, int *highest) {
  if (lowest == nullptr || highest == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return niceRangeOfThreads(pid, *lowest, *highest);
}

}  // namespace darwin
