// What the cgroup suites read of the kernel apart from the backend's own parsers: which cgroup
// /proc/PID/cgroup names for a controller, a cgroup file's first line, and a process's identity.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "process_identity.h"

namespace memorystatus_linux {

// The cgroup of `controller` (v1), or the unified one (v2).
inline std::string cgroupIn(pid_t pid, const std::string &controller, bool unified) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
  for (std::string line; std::getline(in, line);) {
    size_t first = line.find(':');
    size_t second = line.find(':', first + 1);
    std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    bool match = unified ? line.compare(0, 3, "0::") == 0 : controllers.find("," + controller + ",") != std::string::npos;
    if (match) return line.substr(second + 1);
  }
  return "";
}

inline std::string firstLineOf(const std::string &path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

inline bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

inline ProcessIdentity identityOf(pid_t pid) {
  ProcessIdentity identity;
  EXPECT_TRUE(readProcessIdentity(pid, identity));
  return identity;
}

}  // namespace memorystatus_linux
