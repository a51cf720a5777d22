// Where a limited process came from, so that a daemon started again can still send it home.
#include <cerrno>
#include <climits>

#include "kernel_interface.h"

std::optional<std::string> memoryCgroupHome(int32_t pid) {
  char home[PATH_MAX];
  // Any nonzero answer becomes none, so the buffer is read only after a call that succeeded.
  if (memorystatus_memory_cgroup_home(pid, home, sizeof home) != 0) return std::nullopt;
  return std::string(home);
}

std::optional<std::string> memoryCgroupOrigin(int32_t pid) {
  char origin[PATH_MAX];
  if (memorystatus_memory_cgroup_origin(pid, origin, sizeof origin) != 0) return std::nullopt;
  return std::string(origin);
}

int adoptMemoryCgroupHome(int32_t pid, uint64_t startTime, const std::string &home) {
  return memorystatus_adopt_memory_cgroup_home(pid, startTime, home.c_str());
}

int releaseGoneCgroups() {
  const int memory = memorystatus_release_gone_memory_cgroups();
  // Saved at once, since the next release may overwrite errno. All three releases run even when an
  // earlier one fails.
  const int memoryError = errno;
  const int cpu = memorystatus_release_gone_cpu_cgroups();
  const int cpuError = errno;
  const int units = memorystatus_release_gone_units();
  // The units' errno is still in place here; cpu's and then memory's replace it, so the earliest
  // failure is reported. If memory and units both fail, the caller sees memory's errno.
  if (cpu < 0) errno = cpuError;
  if (memory < 0) errno = memoryError;
  return memory < 0 || cpu < 0 || units < 0 ? -1 : 0;
}
