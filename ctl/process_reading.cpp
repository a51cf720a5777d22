#include "process_reading.h"

#include <sys/resource.h>

#include <cerrno>

#include "cgroup_limits.h"
#include "cgroup_tree.h"
#include "jetsam_band.h"

ProcessReading readProcess(pid_t pid) {
  ProcessReading reading;
  reading.pid = pid;
  // -1 is a nice value too; only errno tells a failed read.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
  if (!(nice == -1 && errno != 0)) reading.nice = nice;
  int32_t band = 0;
  if (memorystatus_linux::readBand(pid, band) == 0) reading.band = band;
  // Read only: the tree is looked up, never prepared, and no stale cgroup is released here.
  memorystatus_linux::MemoryCgroupTree tree;
  std::string cgroup;
  if (memorystatus_linux::findMemoryCgroupTree(tree) == 0 &&
      memorystatus_linux::cgroupOfProcess(tree, pid, cgroup) == 0) {
    reading.cgroup = cgroup;
    memorystatus_linux::readLimitsIn(tree, pid, reading.limitActiveMB, reading.limitInactiveMB);
  }
  return reading;
}
