/*
 * Creates the daemon's run folder and the private folder inside it when absent, and opens them as
 * descriptors the caller must close.
 */
#include "run_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "jbroot_path.h"

int openRunFolder() {
  const std::optional<std::string> path = jbrootPath(std::string(kRunFolder));
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  // Results of mkdir are ignored, since the folder usually exists; the open below decides.
  const std::string::size_type slash = path->find_last_of('/');
  if (slash != std::string::npos && slash > 0) mkdir(path->substr(0, slash).c_str(), 0755);
  mkdir(path->c_str(), 0755);
  return open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int openPrivateStateFolder() {
  const int runFd = openRunFolder();
  if (runFd < 0) return -1;
  // Skips kRunFolder and the slash, so kPrivateStateFolder must begin with both.
  const char *name = kPrivateStateFolder + std::char_traits<char>::length(kRunFolder) + 1;
  mkdirat(runFd, name, 0700);
  const int fd = openat(runFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Saved because close may overwrite errno.
  const int error = errno;
  close(runFd);
  if (fd < 0) {
    errno = error;
    return -1;
  }
  struct stat info {};
  // A folder that already existed keeps its owner and mode through mkdirat, so both are checked
  // here.
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}
