// A running process's name as the kernel keeps it, for tests that rename processes.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace test_support {

// /proc/PID/comm without its newline; "" when the process is gone.
inline std::string commOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace test_support
