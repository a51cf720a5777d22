#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "jbroot_path.h"
#include "log.h"
#include "run_folder.h"

namespace {

constexpr const char *kLockFileName = "vantrelld.lock";
// flock works on any descriptor, a read-only one included: whoever can open the file can hold the
// lock and keep every later daemon from starting. Only the daemon's own user may open it.
constexpr mode_t kLockFileMode = 0600;

// A lock file only the daemon's user could ever have opened: its own, private, one link.
bool isPrivateLockFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 07777) == kLockFileMode && info.st_nlink == 1;
}

int openLockFile(int folderFd) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = openat(folderFd, kLockFileName, kFlags | O_CREAT, kLockFileMode);
  if (fd < 0 || isPrivateLockFile(fd)) return fd;
  // A file someone else may hold open (an older daemon's 0644 lock, or one planted in its place):
  // holding a lock on it proves nothing, so it makes way for a new one of ours.
  close(fd);
  if (unlinkat(folderFd, kLockFileName, 0) != 0 && errno != ENOENT) return -1;
  fd = openat(folderFd, kLockFileName, kFlags | O_CREAT | O_EXCL, kLockFileMode);
  // The umask may have taken bits away; never more than the mode asked for.
  if (fd >= 0) fchmod(fd, kLockFileMode);
  return fd;
}

}  // namespace

bool holdInstanceLock() {
  const std::optional<std::string> folder = jbrootPath(std::string(kRunFolder));
  const int folderFd = folder ? openRunFolder() : -1;
  const int fd = folderFd < 0 ? -1 : openLockFile(folderFd);
  const int openError = errno;
  if (folderFd >= 0) close(folderFd);
  const std::string path = folder.value_or(kRunFolder) + "/" + kLockFileName;
  if (fd < 0) {
    logLine("[%s] [守护] 无法打开锁文件 %s: %s，不加锁继续运行\n", path.c_str(), strerror(openError));
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // the descriptor stays open: the lock with it
  const int error = errno;
  close(fd);
  if (error == EWOULDBLOCK) {
    logLine("[%s] [守护] 另一个 vantrelld 已在运行 (锁: %s)，本进程退出\n", path.c_str());
    return false;
  }
  logLine("[%s] [守护] 无法锁定 %s: %s，不加锁继续运行\n", path.c_str(), strerror(error));
  return true;
}
