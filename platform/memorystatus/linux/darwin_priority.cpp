// The BSD priority calls over Linux: a nice value is per thread there, so a process's nice value
// is set on each of its threads; the process role has no counterpart and is recorded.
#include "darwin_priority.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "process_identity.h"
#include "recorded_state.h"

namespace memorystatus_linux {
namespace {

pid_t processMeant(id_t who) { return who == 0 ? ::getpid() : static_cast<pid_t>(who); }

// Threads started while this runs keep their old value until the next call.
int setNiceOnEveryThread(pid_t pid, int value) {
  DIR *tasks = opendir((procDir(pid) + "/task").c_str());
  if (tasks == nullptr) {
    errno = ESRCH;
    return -1;
  }
  bool anySet = false;
  int failure = 0;
  while (dirent *entry = readdir(tasks)) {
    if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(atoi(entry->d_name)), value) == 0) {
      anySet = true;
    } else if (errno != ESRCH) {  // a thread that just ended is no failure
      failure = errno;
      break;
    }
  }
  closedir(tasks);
  if (failure != 0 || !anySet) {
    errno = failure != 0 ? failure : ESRCH;
    return -1;
  }
  return 0;
}

// Threads that end meanwhile are passed over; no thread at all is a gone process.
int niceRangeOfThreads(pid_t pid, int &lowest, int &highest) {
  DIR *tasks = opendir((procDir(pid) + "/task").c_str());
  if (tasks == nullptr) {
    errno = ESRCH;
    return -1;
  }
  bool anyRead = false;
  while (dirent *entry = readdir(tasks)) {
    if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(atoi(entry->d_name)));
    if (nice == -1 && errno != 0) continue;
    lowest = anyRead ? std::min(lowest, nice) : nice;
    highest = anyRead ? std::max(highest, nice) : nice;
    anyRead = true;
  }
  closedir(tasks);
  if (!anyRead) {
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
