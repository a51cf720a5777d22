/*
 * Answers two questions by scanning /proc text: the lock table is walked line by line up to the
 * first matching flock, while a process's status is read into one buffer and searched for a single
 * field.
 */
#include "proc_status.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "file_read.h"
#include "proc_path.h"

using namespace linux_util;

int proc_flock_holder(uint64_t inode, pid_t *pid) {
  // /proc/locks is longer than one read may give, so it is read as a stream.
  FILE *locks = fopen("/proc/locks", "re");
  if (locks == nullptr) return -1;
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiting requests carry "->" and hold nothing.
  char line[256];
  int found = 0;
  while (found == 0 && fgets(line, sizeof line, locks) != nullptr) {
    char kind[16];
    int holder = 0;
    unsigned major = 0, minor = 0;
    uint64_t lockedInode = 0;
    if (strstr(line, "->") != nullptr) continue;
    // Starred fields are skipped and not counted, hence 5: the sample line gives FLOCK, 1234, 8, 1
    // and 5678. The device numbers are read only to reach the inode.
    if (sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%" SCNu64, kind, &holder, &major, &minor, &lockedInode) != 5) continue;
    if (strcmp(kind, "FLOCK") != 0 || lockedInode != inode || holder <= 0) continue;
    *pid = holder;
    found = 1;
  }
  fclose(locks);
  return found;
}

int proc_pid_capeff(pid_t pid, uint64_t *caps) {
  char path[kProcFilePathSize];
  procFilePath(path, pid, "status");
  char text[4096];
  const Result<size_t> read = readIntoBuffer(AT_FDCWD, path, text);
  if (!read) {
    errno = read.error();
    return -1;
  }
  const char *field = strstr(text, "\nCapEff:");
  // The 8 steps over "\nCapEff:"; the value is hexadecimal, so 400 means bit 10 alone.
  if (field == nullptr || sscanf(field + 8, "%" SCNx64, caps) != 1) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}
