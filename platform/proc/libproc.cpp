#include "libproc.h"

#include "proc_stat.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_read.h"
#include "proc_listing.h"
#include "proc_path.h"

namespace {

using namespace linux_util;

// Linux keeps 15 bytes of a process name (TASK_COMM_LEN less the terminator).
constexpr size_t kCommMaxLength = 15;
constexpr char kDeletedSuffix[] = " (deleted)";

// The executable's path into `out` (`size` bytes, NUL-terminated); its length, or -1 with errno.
ssize_t executablePath(int pid, char *out, size_t size) {
  char link[kProcFilePathSize];
  procFilePath(link, pid, "exe");
  ssize_t length = readlink(link, out, size);
  if (length < 0) return -1;
  if (size_t(length) == size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const size_t suffixLength = sizeof kDeletedSuffix - 1;
  if (size_t(length) > suffixLength && memcmp(out + length - suffixLength, kDeletedSuffix, suffixLength) == 0) {
    length -= ssize_t(suffixLength);
  }
  out[length] = '\0';
  return length;
}

int countListedPids() {
  int count = 0;
  const Result<void> listed = forEachPid([&count](pid_t) {
    ++count;
    return true;
  });
  if (!listed) {
    errno = listed.error();
    return -1;
  }
  return count;
}

// Tasks (threads) on the system, from /proc/loadavg's "running/total" field: never fewer than
// processes, and one small read instead of a walk over /proc.
int countTasks() {
  char text[128];
  const Result<size_t> length = readIntoBuffer(AT_FDCWD, "/proc/loadavg", text);
  if (!length || *length == 0) return -1;
  const char *slash = strchr(text, '/');
  if (slash == nullptr) return -1;
  long total = 0;
  for (const char *p = slash + 1; *p >= '0' && *p <= '9'; ++p) {
    total = total * 10 + (*p - '0');
    if (total > INT_MAX / 8) return INT_MAX / 8;
  }
  return total > 0 ? int(total) : -1;
}

// The name Linux keeps (`comm`, `length` bytes) made whole into `out`: a name of exactly 15 bytes
// may have been cut, and the executable's file name, when it starts with those bytes, is the
// whole name. `executable` is the path (`pathLength` bytes; -1 when none was read). Returns the
// length copied, cut to fit.
size_t copyFullName(const char *comm, size_t length, const char *executable, ssize_t pathLength, void *out,
                    uint32_t outSize) {
  const char *name = comm;
  size_t nameLength = length;
  if (nameLength == kCommMaxLength && pathLength > 0) {
    const char *base = strrchr(executable, '/');
    base = base == nullptr ? executable : base + 1;
    const size_t baseLength = size_t(executable + pathLength - base);
    if (baseLength > nameLength && memcmp(base, comm, nameLength) == 0) {
      name = base;
      nameLength = baseLength;
    }
  }
  const size_t copied = nameLength < outSize - 1 ? nameLength : outSize - 1;
  memcpy(out, name, copied);
  static_cast<char *>(out)[copied] = '\0';
  return copied;
}

}  // namespace

extern "C" {

int proc_listpids(uint32_t type, uint32_t typeinfo, void *buffer, int buffersize) {
  (void)typeinfo;
  if (type != PROC_ALL_PIDS || buffersize < 0) {
    errno = EINVAL;
    return -1;
  }
  if (buffer == nullptr) {
    int count = countTasks();
    if (count < 0) count = countListedPids();
    if (count < 0) return -1;
    // Headroom for processes that start before the list is read.
    const long bytes = (long(count) + count / 8 + 32) * long(sizeof(int32_t));
    return bytes > INT_MAX ? INT_MAX - INT_MAX % 4 : int(bytes);
  }
  const size_t capacity = size_t(buffersize) / sizeof(int32_t);
  size_t filled = 0;
  const Result<void> listed = forEachPid([&](pid_t listedPid) {
    if (filled == capacity) return false;
    const int32_t pid = listedPid;
    memcpy(static_cast<char *>(buffer) + filled * sizeof pid, &pid, sizeof pid);
    ++filled;
    return true;
  });
  if (!listed) {
    errno = listed.error();
    return -1;
  }
  return int(filled * sizeof(int32_t));
}

int proc_name(int pid, void *buffer, uint32_t buffersize) {
  if (buffer == nullptr || buffersize == 0) {
    errno = EINVAL;
    return 0;
  }
  char path[kProcFilePathSize];
  procFilePath(path, pid, "comm");
  char comm[65];
  const Result<size_t> read = readIntoBuffer(AT_FDCWD, path, comm);
  if (!read) {
    errno = read.error();
    return 0;
  }
  size_t length = *read;
  if (length > 0 && comm[length - 1] == '\n') --length;
  // A name of exactly 15 bytes may have been cut: only then is the executable looked at.
  char executable[PATH_MAX];
  const ssize_t pathLength = length == kCommMaxLength ? executablePath(pid, executable, sizeof executable) : -1;
  return int(copyFullName(comm, length, executable, pathLength, buffer, buffersize));
}

int proc_pididentity(int pid, struct proc_identity *identity) {
  if (identity == nullptr || pid <= 0) {
    errno = identity == nullptr ? EINVAL : ENOENT;
    return -1;
  }
  char stat[kProcStatSize];
  const Result<ProcStatLine> line = readProcStat(pid, stat);
  if (!line) {
    errno = line.error();
    return -1;
  }
  startTimeOf(*line, identity->start_tvsec, identity->start_tvusec);
  // The whole name as stat gives it: pbi_comm holds one byte less than the 15 Linux keeps.
  const ssize_t pathLength = executablePath(pid, identity->path, sizeof identity->path);
  if (pathLength < 0) identity->path[0] = '\0';
  copyFullName(line->name.data(), line->name.size(), identity->path, pathLength, identity->name, sizeof identity->name);
  return 0;
}

int proc_pidpath(int pid, void *buffer, uint32_t buffersize) {
  if (buffer == nullptr || buffersize == 0) {
    errno = EINVAL;
    return 0;
  }
  char executable[PATH_MAX];
  const ssize_t length = executablePath(pid, executable, sizeof executable);
  if (length < 0) return 0;
  if (size_t(length) >= buffersize) {
    errno = ENAMETOOLONG;
    return 0;
  }
  memcpy(buffer, executable, size_t(length) + 1);
  return int(length);
}

}  // extern "C"
