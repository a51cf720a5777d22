/*
 * Reads small files relative to a folder descriptor, into a string with a size cap or into a
 * caller's buffer, and reports failures as an Errno.
 */
#include "file_read.h"

#include <unistd.h>

#include <cerrno>

namespace linux_util {

Result<UniqueFd> openForReading(int folder, const char *name) {
  UniqueFd fd(openat(folder, name, O_RDONLY | O_CLOEXEC));
  if (!fd) return lastError();
  return fd;
}

Result<std::string> readAll(int fd, size_t cap) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lastError();
    if (got == 0) return text;
    // The text never exceeds cap, so the subtraction cannot wrap: with cap 5000 and 4096 bytes
    // held, 904 more are accepted.
    if (size_t(got) > cap - text.size()) return Errno{EFBIG};
    text.append(chunk, size_t(got));
  }
}

Result<std::string> readFile(int folder, const char *name, size_t cap) {
  const Result<UniqueFd> fd = openForReading(folder, name);
  if (!fd) return Errno{fd.error()};
  return readAll(fd->get(), cap);
}

Result<size_t> readIntoBuffer(int folder, const char *name, std::span<char> buffer) {
  const Result<UniqueFd> fd = openForReading(folder, name);
  if (!fd) return Errno{fd.error()};
  // One byte is kept for the terminator, so the buffer must not be empty.
  const ssize_t length = read(fd->get(), buffer.data(), buffer.size() - 1);
  if (length < 0) return lastError();
  buffer[size_t(length)] = '\0';
  return size_t(length);
}

}  // namespace linux_util
