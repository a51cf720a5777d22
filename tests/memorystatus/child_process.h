// A real child process for the backend to act on: it sleeps (with extra threads if asked) and
// touches memory on request. Killed and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>

class SleepingChild {
 public:
  explicit SleepingChild(int extraThreads = 0);
  ~SleepingChild();
  SleepingChild(const SleepingChild &) = delete;
  SleepingChild &operator=(const SleepingChild &) = delete;

  pid_t pid() const { return pid_; }
  // Asks the child to allocate and touch this much memory; false when it died doing so.
  bool touchMemory(uint32_t megabytes);
  // Kills and reaps the child; its wait status.
  int killAndReap();
  // Reaps a child that ended by itself; its wait status.
  int reap();

 private:
  pid_t pid_ = -1;
  int requests_ = -1;
  int replies_ = -1;
};
