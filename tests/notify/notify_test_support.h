// Helpers shared by the notify suites: the folder a name maps to, and waiting on a descriptor or
// a condition.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "wait_for.h"

namespace notify_test {

inline std::string hexOf(const std::string &name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : name) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

inline std::filesystem::path nameFolder(const std::filesystem::path &jbroot, const std::string &name) {
  return jbroot / "var/run/notify" / hexOf(name);
}

inline std::vector<std::string> socketsIn(const std::filesystem::path &folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_socket()) names.push_back(entry.path().filename());
  }
  return names;
}

// Reads one byte, waiting at most ten seconds (a limit against hangs, not a measure); 0 on timeout.
inline char readByte(int fd) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  if (poll(&ready, 1, 10000) == 1 && read(fd, &byte, 1) == 1) return byte;
  return 0;
}

using test_support::waitFor;

}  // namespace notify_test
