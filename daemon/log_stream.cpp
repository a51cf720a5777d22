#include "log_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "configuration.h"

namespace {

// The pane, running as the folder's owner, reads and empties the log; no one else writes it.
void giveFolderOwnerAndMode(int fd, const std::string &path) {
  fchmod(fd, vantrell::kSharedFileMode);
  const std::string::size_type slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat folderStat {};
  struct stat fileStat {};
  if (stat(folder.c_str(), &folderStat) != 0 || fstat(fd, &fileStat) != 0) return;
  if (fileStat.st_uid != folderStat.st_uid || fileStat.st_gid != folderStat.st_gid) {
    if (fchown(fd, folderStat.st_uid, folderStat.st_gid) != 0) return;
  }
}

}  // namespace

bool attachStandardStreamsToLog(const std::string &path, bool empty) {
  // The folder may be writable by the pane's user: never follow a link planted in place of the
  // log, or the daemon would hand its mode and owner to whatever file the link names.
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                      vantrell::kSharedFileMode);
  if (fd < 0) return false;
  struct stat fileStat {};
  if (fstat(fd, &fileStat) != 0 || !S_ISREG(fileStat.st_mode)) {
    close(fd);
    return false;
  }
  giveFolderOwnerAndMode(fd, path);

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
