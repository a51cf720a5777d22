/*
 * Answers process queries from text under /proc. proc_pidinfo opens the process's folder once,
 * reads stat and status through that descriptor, and builds a zeroed record that fillFromStatLine
 * and parseIds fill from the two texts. proc_pidstarttime needs only the stat line, which it gets
 * by path through readProcStat; both turn clock ticks into time with startTimeOf. Failures set
 * errno, but proc_pidinfo then returns 0 and proc_pidstarttime -1.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_read.h"
#include "libproc.h"
#include "proc_path.h"
#include "proc_stat.h"
#include "unique_fd.h"

namespace {

uint32_t statusOf(char state) {
  switch (state) {
    case 'Z':
    case 'X':
    case 'x':
      return SZOMB;
    case 'T':
    case 't':
      return SSTOP;
    case 'R':
      return SRUN;
    default:
      // Letters not listed, such as 'S' and 'D', count as sleeping.
      return SSLEEP;
  }
}

}  // namespace

using namespace linux_util;

// Expects a zeroed record: the name is copied without a terminator, and the flags are only added
// to.
void fillFromStatLine(const ProcStatLine &line, proc_bsdinfo &info) {
  const size_t nameLength = std::min(line.name.size(), size_t(MAXCOMLEN - 1));
  memcpy(info.pbi_comm, line.name.data(), nameLength);
  info.pbi_status = statusOf(line.state);
  info.pbi_ppid = uint32_t(line.parent);
  info.pbi_pgid = uint32_t(line.processGroup);
  info.e_tdev = uint32_t(line.terminal);
  info.e_tpgid = uint32_t(line.terminalProcessGroup);
  if (line.flags & kTaskExiting) info.pbi_flags |= PROC_FLAG_INEXIT;
  info.pbi_nice = int32_t(line.nice);
  startTimeOf(line, info.pbi_start_tvsec, info.pbi_start_tvusec);
}

void startTimeOf(const ProcStatLine &line, uint64_t &tvsec, uint64_t &tvusec) {
  static const uint64_t ticksPerSecond = sysconf(_SC_CLK_TCK) > 0 ? uint64_t(sysconf(_SC_CLK_TCK)) : 100;
  tvsec = line.startTime / ticksPerSecond;
  // Multiplying before dividing keeps the fraction: at 100 ticks a second, 12345 ticks give 123
  // seconds and 45 * 1000000 / 100 = 450000 microseconds.
  tvusec = line.startTime % ticksPerSecond * 1000000 / ticksPerSecond;
}

Result<ProcStatLine> readProcStat(int pid, char (&text)[kProcStatSize]) {
  char path[kProcFilePathSize];
  procFilePath(path, pid, "stat");
  const Result<size_t> length = readIntoBuffer(AT_FDCWD, path, text);
  if (!length) return Errno{length.error()};
  const std::optional<ProcStatLine> line = parseProcStatLine(std::string_view(text, *length));
  if (!line) return Errno{EIO};
  return *line;
}

namespace {

// "Uid:\treal\teffective\tsaved\tfs" and the same for "Gid:".
bool parseIds(const char *text, const char *key, uint32_t &real, uint32_t &effective, uint32_t &saved) {
  // The callers' keys start with a newline, so they match only at the start of a line. Each
  // strtoul goes on where the last one stopped: "\nUid:\t1000\t0\t0\t0" gives real 1000, effective
  // 0 and saved 0, and the fourth number is left unread.
  const char *line = strstr(text, key);
  if (line == nullptr) return false;
  char *end = nullptr;
  real = uint32_t(strtoul(line + strlen(key), &end, 10));
  effective = uint32_t(strtoul(end, &end, 10));
  saved = uint32_t(strtoul(end, &end, 10));
  return true;
}

}  // namespace

extern "C" int proc_pidstarttime(int pid, uint64_t *tvsec, uint64_t *tvusec) {
  if (pid <= 0 || tvsec == nullptr || tvusec == nullptr) {
    errno = EINVAL;
    return -1;
  }
  char stat[kProcStatSize];
  const Result<ProcStatLine> line = readProcStat(pid, stat);
  if (!line) {
    errno = line.error();
    return -1;
  }
  startTimeOf(*line, *tvsec, *tvusec);
  return 0;
}

extern "C" int proc_pidinfo(int pid, int flavor, uint64_t arg, void *buffer, int buffersize) {
  (void)arg;
  if (flavor != PROC_PIDTBSDINFO || buffer == nullptr) {
    errno = EINVAL;
    return 0;
  }
  if (buffersize < PROC_PIDTBSDINFO_SIZE) {
    errno = ENOMEM;
    return 0;
  }
  if (pid <= 0) {
    errno = ENOENT;
    return 0;
  }
  char path[kProcFilePathSize];
  procFilePath(path, pid, "");
  const UniqueFd folder(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return 0;

  proc_bsdinfo info{};
  info.pbi_pid = uint32_t(pid);
  char stat[kProcStatSize], status[2048];
  int error = 0;
  const Result<size_t> statLength = readIntoBuffer(folder.get(), "stat", stat);
  // status is read only if stat could be; a successful read counts as error 0 here.
  const int readError = statLength ? readIntoBuffer(folder.get(), "status", status).error() : statLength.error();
  std::optional<ProcStatLine> line;
  if (readError != 0) {
    // The folder is there but the process has gone since.
    error = readError == ENOENT ? ESRCH : readError;
  } else if (!(line = parseProcStatLine(std::string_view(stat, *statLength))) ||
             !parseIds(status, "\nUid:", info.pbi_ruid, info.pbi_uid, info.pbi_svuid) ||
             !parseIds(status, "\nGid:", info.pbi_rgid, info.pbi_gid, info.pbi_svgid)) {
    error = EIO;
  } else {
    fillFromStatLine(*line, info);
    if (strstr(status, "\nTracerPid:\t0\n") == nullptr) info.pbi_flags |= PROC_FLAG_TRACED;
  }
  if (error != 0) {
    errno = error;
    return 0;
  }
  // Copied only once the record is complete, so a failed call leaves the caller's buffer
  // untouched.
  memcpy(buffer, &info, sizeof info);
  return PROC_PIDTBSDINFO_SIZE;
}
