#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "libproc.h"
#include "proc_file_path.h"
#include "proc_stat.h"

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
      return SSLEEP;
  }
}

// Linux's per-task flags (field 9 of stat): the task has begun to exit.
constexpr unsigned long kTaskExiting = 0x4;

}  // namespace

// /proc/PID/stat: "pid (name) S ppid pgrp session tty_nr tpgid flags ..." (fields as proc(5)
// counts them); the name may itself hold spaces and parentheses, so it ends at the last ')'.
bool parseProcStat(const char *text, proc_bsdinfo &info) {
  const char *open = strchr(text, '(');
  const char *close = strrchr(text, ')');
  if (open == nullptr || close == nullptr || close < open || close[1] != ' ' || close[2] == '\0') return false;
  const size_t nameLength = std::min(size_t(close - open - 1), size_t(MAXCOMLEN - 1));
  memcpy(info.pbi_comm, open + 1, nameLength);
  info.pbi_status = statusOf(close[2]);

  long long fields[23] = {};
  const char *cursor = close + 3;
  for (int index = 4; index <= 22; ++index) {
    char *end = nullptr;
    fields[index] = strtoll(cursor, &end, 10);
    if (end == cursor) return false;
    cursor = end;
  }
  info.pbi_ppid = uint32_t(fields[4]);
  info.pbi_pgid = uint32_t(fields[5]);
  info.e_tdev = uint32_t(fields[7]);
  info.e_tpgid = uint32_t(fields[8]);
  if (fields[9] & kTaskExiting) info.pbi_flags |= PROC_FLAG_INEXIT;
  info.pbi_nice = int32_t(fields[19]);
  static const uint64_t ticksPerSecond = sysconf(_SC_CLK_TCK) > 0 ? uint64_t(sysconf(_SC_CLK_TCK)) : 100;
  const uint64_t started = uint64_t(fields[22]);
  info.pbi_start_tvsec = started / ticksPerSecond;
  info.pbi_start_tvusec = started % ticksPerSecond * 1000000 / ticksPerSecond;
  return true;
}

bool readProcStat(int pid, char (&text)[kProcStatSize], proc_bsdinfo &info) {
  char path[kProcFilePathSize];
  procFilePath(path, pid, "stat");
  if (readProcFile(AT_FDCWD, path, text, sizeof text) < 0) return false;
  if (!parseProcStat(text, info)) {
    errno = EIO;
    return false;
  }
  return true;
}

namespace {

// "Uid:\treal\teffective\tsaved\tfs" and the same for "Gid:".
bool parseIds(const char *text, const char *key, uint32_t &real, uint32_t &effective, uint32_t &saved) {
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
  proc_bsdinfo info{};
  if (!readProcStat(pid, stat, info)) return -1;
  *tvsec = info.pbi_start_tvsec;
  *tvusec = info.pbi_start_tvusec;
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
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;

  proc_bsdinfo info{};
  info.pbi_pid = uint32_t(pid);
  char stat[kProcStatSize], status[2048];
  int error = 0;
  if (readProcFile(folder, "stat", stat, sizeof stat) < 0 || readProcFile(folder, "status", status, sizeof status) < 0) {
    // The folder is there but the process has gone since.
    error = errno == ENOENT ? ESRCH : errno;
  } else if (!parseProcStat(stat, info) || !parseIds(status, "\nUid:", info.pbi_ruid, info.pbi_uid, info.pbi_svuid) ||
             !parseIds(status, "\nGid:", info.pbi_rgid, info.pbi_gid, info.pbi_svgid)) {
    error = EIO;
  } else if (strstr(status, "\nTracerPid:\t0\n") == nullptr) {
    info.pbi_flags |= PROC_FLAG_TRACED;
  }
  close(folder);
  if (error != 0) {
    errno = error;
    return 0;
  }
  memcpy(buffer, &info, sizeof info);
  return PROC_PIDTBSDINFO_SIZE;
}
