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

namespace {

constexpr const char *kRunFolder = "/var/run";
constexpr const char *kLockFileName = "vantrelld.lock";

// The folder open, made first when missing (with its parent var/ inside the jailbreak root).
int openRunFolder(const std::string &path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) mkdir(path.substr(0, slash).c_str(), 0755);
  mkdir(path.c_str(), 0755);
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool holdInstanceLock() {
  const std::optional<std::string> folder = jbrootPath(std::string(kRunFolder));
  const int folderFd = folder ? openRunFolder(*folder) : -1;
  const int fd = folderFd < 0 ? -1
                              : openat(folderFd, kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                       0644);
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
