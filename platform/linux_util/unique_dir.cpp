/*
 * Makes and closes directory streams, leaving errno as it was across the close.
 */
#include "unique_dir.h"

#include <cerrno>

namespace linux_util {

Result<UniqueDir> UniqueDir::open(const char *path) {
  DIR *dir = opendir(path);
  if (dir == nullptr) return lastError();
  return UniqueDir(dir);
}

Result<UniqueDir> UniqueDir::adopt(UniqueFd fd) {
  DIR *dir = fdopendir(fd.get());
  if (dir == nullptr) return lastError();
  // closedir will close this descriptor, so keeping it in `fd` would close it twice.
  fd.release();
  return UniqueDir(dir);
}

UniqueDir::~UniqueDir() {
  if (dir_ == nullptr) return;
  const int error = errno;
  closedir(dir_);
  errno = error;
}

}  // namespace linux_util
