// A test that forks while its dispatch queues run: a child that then allocates (a notification
// post, a queue of its own) inherits every lock as it was at the fork. Under the sanitizers a
// queue thread that was just starting, or freeing memory, leaves the allocator's lock held for
// good in the child, which hangs.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "wait_for.h"

// Waits (5 s at most) until every other thread of this process is blocked in poll or ppoll, as
// an idle queue is: none of them then holds a lock the child might need.
inline void waitForOtherThreadsToIdle() {
  constexpr long kPoll = 7, kPpoll = 271;  // x86-64 system call numbers
  const std::string self = std::to_string(gettid());
  test_support::waitFor(
      [&] {
        std::error_code error;
        for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
          if (task.path().filename() == self) continue;
          std::ifstream syscall(task.path() / "syscall");
          long number = -1;
          if (!(syscall >> number) || (number != kPoll && number != kPpoll)) return false;
        }
        return true;
      },
      std::chrono::seconds(5));
}
