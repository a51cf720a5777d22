/*
 * Closes a descriptor with its error reported, or quietly when another replaces it.
 */
#include "unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace linux_util {

Result<void> UniqueFd::close() {
  // release() comes first, so the destructor does not close the same number again after a failure.
  if (::close(release()) != 0) return lastError();
  return {};
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    const int error = errno;
    ::close(fd_);
    errno = error;
  }
  fd_ = fd;
}

}  // namespace linux_util
