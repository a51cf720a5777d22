#include "process_identity.h"

#include <cerrno>
#include <cstdlib>

#include "kernel_file.h"
#include "process_start_time.h"

namespace memorystatus_linux {

namespace {
// Fields after the command name, which is in parentheses and may itself hold ") ".
constexpr int kStartTimeIndexAfterName = 22 - 3;
}  // namespace

std::string procDir(pid_t pid) { return "/proc/" + std::to_string(pid); }

bool readProcessIdentity(pid_t pid, ProcessIdentity &identity) {
  std::string stat;
  if (pid <= 0 || !readKernelFile(procDir(pid) + "/stat", stat)) {
    errno = ESRCH;
    return false;
  }
  size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) {
    errno = ESRCH;
    return false;
  }
  size_t position = nameEnd + 1;
  for (int field = 0; field <= kStartTimeIndexAfterName; ++field) {
    position = stat.find_first_not_of(' ', position);
    if (position == std::string::npos) break;
    if (field == kStartTimeIndexAfterName) {
      identity.pid = pid;
      identity.startTime = strtoull(stat.c_str() + position, nullptr, 10);
      return true;
    }
    position = stat.find(' ', position);
  }
  errno = ESRCH;
  return false;
}

bool isRunning(const ProcessIdentity &identity) {
  ProcessIdentity now;
  return readProcessIdentity(identity.pid, now) && now == identity;
}

}  // namespace memorystatus_linux

extern "C" int memorystatus_process_start_time(pid_t pid, uint64_t *startTime) {
  if (startTime == nullptr) {
    errno = EINVAL;
    return -1;
  }
  memorystatus_linux::ProcessIdentity identity;
  if (!memorystatus_linux::readProcessIdentity(pid, identity)) return -1;
  *startTime = identity.startTime;
  return 0;
}
