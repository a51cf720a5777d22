// A scratch jailbreak root and a crowd of idle processes for the daemon's benchmarks.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Makes a temporary tree with libroot loaded from it; returns its root.
std::string makeBenchTree();

class IdleProcesses {
 public:
  IdleProcesses() = default;
  ~IdleProcesses();
  IdleProcesses(const IdleProcesses &) = delete;
  IdleProcesses &operator=(const IdleProcesses &) = delete;

  // A copy of sleep named `name`, running in `root`/bin.
  pid_t startNamed(const std::string &root, const std::string &name);
  // `count` forks of this process that only wait to be killed.
  void startAnonymous(int count);

 private:
  std::vector<pid_t> pids_;
};
