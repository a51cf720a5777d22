/*
 * Reads and writes property lists relative to an open folder descriptor, so renaming the folder's
 * path midway does not redirect a step. A read checks type and size on the opened file before
 * parsing. A write fills a temporary entry, which takes the final name only after its bytes, mode
 * and owner are set.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "plist_file.h"

namespace plist {
namespace {

bool readCapped(int fd, size_t maxSize, std::string &out) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxSize) {
    errno = EFBIG;
    return false;
  }
  char chunk[16384];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // The file can grow after fstat, so the cap is applied again to the bytes received: with a cap
    // of 10 and 8 held, a chunk of 3 is refused.
    if (out.size() + static_cast<size_t>(n) > maxSize) {
      errno = EFBIG;
      return false;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
}

bool writeAll(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write may take only part of the bytes, so the next one starts where this one stopped.
    done += static_cast<size_t>(n);
  }
  return true;
}

// A fresh temporary entry beside `name` (".<name>.XXXXXX", as the path form names it), never
// following or reusing anything already there.
int createTemporary(int folderFd, const std::string &name, std::string &temporary) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = "." + name + ".";
    for (int i = 0; i < 6; ++i) temporary += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name collision earns another try; other errors return with openat's errno intact.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

Value readFileAt(int folderFd, const std::string &name, size_t maxSize) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; readCapped then refuses it
  // as not regular.
  const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Value();
  std::string bytes;
  const bool read = readCapped(fd, maxSize < kMaxFileSize ? maxSize : kMaxFileSize, bytes);
  close(fd);
  return read ? parse(bytes) : Value();
}

bool writeFileAtomicallyAt(int folderFd, const std::string &name, const Value &value, mode_t mode) {
  const std::string xml = toXml(value);
  if (xml.empty() || name.empty() || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  std::string temporary;
  const int fd = createTemporary(folderFd, name, temporary);
  if (fd < 0) return false;
  struct stat folder {};
  bool ok = writeAll(fd, xml) && fsync(fd) == 0 && fchmod(fd, mode) == 0 && fstat(folderFd, &folder) == 0 &&
            (geteuid() != 0 || fchown(fd, folder.st_uid, folder.st_gid) == 0);
  // Saved before close and unlinkat can overwrite the reason.
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlinkat(folderFd, temporary.c_str(), 0);
    errno = error;
  }
  return ok;
}

}  // namespace plist
