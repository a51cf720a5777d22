#include "log_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "configuration.h"
#include "preferences_folder.h"

namespace {

std::atomic<bool> streamsBelongToLog{false};

// The pane, running as the folder's owner, reads and empties the log; no one else writes it.
void giveFolderOwnerAndMode(int fd, int folderFd) {
  fchmod(fd, vantrell::kSharedFileMode);
  struct stat folderStat {};
  struct stat fileStat {};
  if (fstat(folderFd, &folderStat) != 0 || fstat(fd, &fileStat) != 0) return;
  if (fileStat.st_uid != folderStat.st_uid || fileStat.st_gid != folderStat.st_gid) {
    if (fchown(fd, folderStat.st_uid, folderStat.st_gid) != 0) return;
  }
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
  // The folder may be writable by the pane's user: never follow a link planted in place of the
  // log, or the daemon would hand its mode and owner to whatever file the link names.
  const int fd = openat(folder->fd, vantrell::kLogFileName, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        vantrell::kSharedFileMode);
  if (fd < 0) return false;
  struct stat fileStat {};
  if (fstat(fd, &fileStat) != 0 || !S_ISREG(fileStat.st_mode)) {
    close(fd);
    return false;
  }
  giveFolderOwnerAndMode(fd, folder->fd);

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
