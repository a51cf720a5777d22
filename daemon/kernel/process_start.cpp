// Which process a pid stands for, so that a pid handed out again is not taken for the old one.
#include "kernel_interface.h"
#include "process_start_time.h"

std::optional<uint64_t> processStartTime(int32_t pid) {
  uint64_t startTime = 0;
  if (pid <= 0 || memorystatus_process_start_time(pid, &startTime) != 0) return std::nullopt;
  return startTime;
}
