#include "log_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "configuration.h"
#include "log.h"
#include "preferences_folder.h"

namespace {

std::atomic<bool> streamsBelongToLog{false};

// The pane, running as the folder's owner, reads and empties the log; no one else writes it.
// Only for a file of the daemon's own: one it has just made, or made in an earlier run.
void giveFolderOwnerAndMode(int fd, int folderFd) {
  fchmod(fd, vantrell::kSharedFileMode);
  struct stat folderStat {};
  struct stat fileStat {};
  if (fstat(folderFd, &folderStat) != 0 || fstat(fd, &fileStat) != 0) return;
  if (fileStat.st_uid != folderStat.st_uid || fileStat.st_gid != folderStat.st_gid) {
    if (fchown(fd, folderStat.st_uid, folderStat.st_gid) != 0) return;
  }
}

// A log the daemon may keep writing: a plain file of one link that belongs to the folder's owner or
// to the daemon. A hard link to another user's file passes every other check.
bool isOurLog(const struct stat &fileStat, int folderFd) {
  struct stat folderStat {};
  return fstat(folderFd, &folderStat) == 0 && fileStat.st_nlink == 1 &&
         (fileStat.st_uid == folderStat.st_uid || fileStat.st_uid == geteuid());
}

// The log open for appending, -1 when there is none the daemon may write. The folder may be
// writable by the pane's user: never follow a link planted in place of the log, and never take a
// file that is not the log: its name makes way for a new log, and the file itself is left as it is.
int openLog(int folderFd, bool &replacedAForeignFile) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = openat(folderFd, vantrell::kLogFileName, kFlags | O_CREAT | O_EXCL, vantrell::kSharedFileMode);
    if (fd >= 0) {
      giveFolderOwnerAndMode(fd, folderFd);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = openat(folderFd, vantrell::kLogFileName, kFlags);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // gone in between: make it
      return -1;
    }
    struct stat fileStat {};
    if (fstat(fd, &fileStat) != 0 || !S_ISREG(fileStat.st_mode)) {
      close(fd);
      return -1;
    }
    if (isOurLog(fileStat, folderFd)) {
      if (fileStat.st_uid == geteuid()) giveFolderOwnerAndMode(fd, folderFd);
      return fd;
    }
    close(fd);
    if (unlinkat(folderFd, vantrell::kLogFileName, 0) != 0) return -1;
    replacedAForeignFile = true;
  }
  return -1;
}

}  // namespace

void keepStandardDescriptorsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free descriptor is this one.
    const int placeholder = open("/dev/null", O_RDWR);
    if (placeholder > STDERR_FILENO) close(placeholder);
  }
}

bool attachStandardStreamsToLog(bool empty) {
  streamsBelongToLog.store(true);
  const PreferencesFolderPtr folder = preferencesFolder();
  if (!folder) return false;
  bool replacedAForeignFile = false;
  const int fd = openLog(folder->fd, replacedAForeignFile);
  if (fd < 0) return false;

  flockfile(stdout);
  flockfile(stderr);
  fflush(stdout);
  fflush(stderr);
  // Should emptying fail, writing simply goes on at the end; the next pass tries again.
  [[maybe_unused]] const int emptied = empty ? ftruncate(fd, 0) : 0;
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  funlockfile(stderr);
  funlockfile(stdout);
  close(fd);
  if (replacedAForeignFile) logLine("[%s] [守护] 日志位置上的文件不属于本日志 (多个链接或属于他人)，已移除该名称 (文件本身不动) 并新建日志\n");
  return true;
}

bool reattachLogIfMoved() {
  if (!streamsBelongToLog.load()) return false;
  const PreferencesFolderPtr folder = preferencesFolder();
  if (!folder) return false;
  struct stat named {};
  struct stat written {};
  if (fstatat(folder->fd, vantrell::kLogFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      fstat(STDERR_FILENO, &written) == 0 && named.st_dev == written.st_dev && named.st_ino == written.st_ino) {
    return true;
  }
  return attachStandardStreamsToLog(false);
}
