// A real child process for the backend to act on: it sleeps (with extra threads if asked),
// touches memory and starts sleeping children of its own on request. Killed and reaped when the
// object goes, its children after it (they come to the test process, a child subreaper, once
// their parent is gone).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

class SleepingChild {
 public:
  explicit SleepingChild(int extraThreads = 0);
  ~SleepingChild();
  SleepingChild(const SleepingChild &) = delete;
  SleepingChild &operator=(const SleepingChild &) = delete;

  pid_t pid() const { return pid_; }
  // Asks the child to allocate and touch this much memory; false when it died doing so.
  bool touchMemory(uint32_t megabytes);
  // Asks the child to fork a sleeping child of its own; its pid, or -1.
  pid_t startChild();
  // Kills and reaps the child; its wait status.
  int killAndReap();
  // Reaps a child that ended by itself; its wait status.
  int reap();

 private:
  pid_t pid_ = -1;
  std::vector<pid_t> children_;
  int requests_ = -1;
  int replies_ = -1;
};
