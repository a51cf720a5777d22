/*
 * Opens, reads and writes files through raw descriptors, refusing to read what is not a regular
 * file or exceeds the caller's limit. The type is checked with fstat on the descriptor already
 * open, so the file checked is the one read even if the path changes meanwhile. The readers pass
 * that descriptor to one shared loop, which closes it whichever way it ends.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vantrell {

int openRegularFile(const std::string &path, int flags, struct stat *info) {
  return openRegularFileAt(AT_FDCWD, path, flags, info);
}

int openRegularFileAt(int folderFd, const std::string &name, int flags, struct stat *info) {
  const int fd = openat(folderFd, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat own {};
  struct stat &status = info != nullptr ? *info : own;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = errno;
    close(fd);
    errno = S_ISREG(status.st_mode) ? error : EINVAL;
    return -1;
  }
  return fd;
}

bool readRegularFile(const std::string &path, size_t maxSize, std::string &out) {
  return readRegularFileAt(AT_FDCWD, path, 0, maxSize, out);
}

namespace {

// Reads the open regular file `fd` (its fstat in `info`) and closes it.
bool readOpenFile(int fd, const struct stat &info, size_t maxSize, std::string &out) {
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxSize) {
    close(fd);
    errno = EFBIG;
    return false;
  }
  // Only a hint: some files, such as those in /proc, report size 0 yet have content, so the loop
  // reads to the end.
  out.reserve(static_cast<size_t>(info.st_size));
  char chunk[16384];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    // Tested before appending, so `out` stays within the limit: with 8 of 10 bytes held, 2 more
    // fit and 3 are refused.
    if (out.size() + static_cast<size_t>(n) > maxSize) {
      errno = EFBIG;
      ok = false;
      break;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
  // close may overwrite errno, so the read's error is saved here and restored below.
  const int error = errno;
  close(fd);
  if (!ok) {
    // A failed read leaves no partial content behind.
    out.clear();
    errno = error;
  }
  return ok;
}

}  // namespace

bool readRegularFileAt(int folderFd, const std::string &name, int flags, size_t maxSize, std::string &out) {
  // The read loop appends, so old content has to go first; a failed open then leaves `out` empty
  // too.
  out.clear();
  struct stat info {};
  const int fd = openRegularFileAt(folderFd, name, O_RDONLY | flags, &info);
  if (fd < 0) return false;
  return readOpenFile(fd, info, maxSize, out);
}

bool readRegularFileBeneath(int rootFd, const std::string &relative, size_t maxSize, std::string &out) {
  out.clear();
  // Zeroed because openat2 refuses a non-zero mode when no file is being created.
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // The second flag also refuses links like those in /proc/self/fd, which jump to an open object
  // instead of naming a path.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const int fd = static_cast<int>(syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    close(fd);
    errno = S_ISREG(info.st_mode) ? error : EINVAL;
    return false;
  }
  return readOpenFile(fd, info, maxSize, out);
}

bool writeAll(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part: after 4 of 10 bytes the next call starts at offset 4 with 6
    // left.
    done += size_t(n);
  }
  return true;
}

}  // namespace vantrell
