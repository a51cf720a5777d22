/*
 * Reads a process's start time from its stat file and pairs it with the pid, which is how a reused
 * pid is told from the process that had it before. The C call at the end hands out the start time
 * alone, through the same read.
 */
#include "process_identity.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "file_read.h"
#include "proc_path.h"
#include "proc_stat_line.h"
#include "process_start_time.h"

namespace memorystatus_linux {

using namespace linux_util;

namespace {
// Holds any /proc/PID/stat.
constexpr size_t kStatSize = 1024;
}  // namespace

std::string procDir(pid_t pid) { return "/proc/" + std::to_string(pid); }

bool readProcessIdentity(pid_t pid, ProcessIdentity &identity) {
  char text[kStatSize];
  std::optional<ProcStatLine> line;
  if (pid > 0) {
    char path[kProcFilePathSize];
    procFilePath(path, pid, "stat");
    const Result<size_t> length = readIntoBuffer(AT_FDCWD, path, text);
    if (length) line = parseProcStatLine(std::string_view(text, *length));
  }
  // A pid of 0 or less, a failed read and a line that does not parse all end here as ESRCH, with
  // identity left untouched.
  if (!line) {
    errno = ESRCH;
    return false;
  }
  identity.pid = pid;
  identity.startTime = line->startTime;
  return true;
}

bool isRunning(const ProcessIdentity &identity) {
  ProcessIdentity now;
  // A pid handed out again reads well but has another start time, so the comparison fails.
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
