// "/proc/<pid>/<leaf>" built without printf or allocation: the scans build several of these per
// process.
#pragma once

#include <cstddef>
#include <cstring>

namespace linux_util {

constexpr size_t kProcFilePathSize = 48;

// `leaf` is a short literal such as "comm" or "stat"; "" gives the process's folder.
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

}  // namespace linux_util
