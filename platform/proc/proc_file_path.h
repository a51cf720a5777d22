// "/proc/<pid>/<leaf>" built without printf (the scans build several of these per process), and
// the one way small /proc files are read.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

constexpr size_t kProcFilePathSize = 48;

// `leaf` is a short literal such as "comm" or "stat".
inline void procFilePath(char (&out)[kProcFilePathSize], int pid, const char *leaf) {
  char digits[12];
  int count = 0;
  unsigned value = unsigned(pid);
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char *p = out;
  memcpy(p, "/proc/", 6);
  p += 6;
  while (count > 0) *p++ = digits[--count];
  *p++ = '/';
  memcpy(p, leaf, strlen(leaf) + 1);
}

// Reads a small /proc file, NUL-terminated, relative to `folder` (AT_FDCWD for a whole path); its
// length, or -1 with errno. A process's folder descriptor pins the process: once it is gone,
// reads fail even when its pid is reused.
inline ssize_t readProcFile(int folder, const char *name, char *buffer, size_t size) {
  const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t length = read(fd, buffer, size - 1);
  const int error = errno;
  close(fd);
  if (length < 0) {
    errno = error;
    return -1;
  }
  buffer[length] = '\0';
  return length;
}
