// One target process as the kernel holds it now: nice value, jetsam band (from oom_score_adj, by
// the daemon's own mapping), its memory cgroup and the limits of ours on it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

struct ProcessReading {
  pid_t pid = 0;
  std::optional<int> nice;
  std::optional<int32_t> band;
  std::optional<std::string> cgroup;  // hierarchy path in the memory controller
  int32_t limitActiveMB = 0;          // 0: no limit of ours
  int32_t limitInactiveMB = 0;
};

ProcessReading readProcess(pid_t pid);
