// Where the memory controller lives and which part of its tree is ours.
//
// Our cgroups are direct children of the cgroup the calling (daemon) process was started in: the
// part a service manager delegates to it. Each is named "vantrell.<pid>.<start time>" after the
// one process it was made for. On cgroup v2 a cgroup with children may hold no processes, so the
// daemon first moves itself into a leaf of its own, "vantrell.daemon", beside them.
#pragma once

#include <sys/types.h>

#include <string>

#include "process_identity.h"

namespace memorystatus_linux {

struct MemoryCgroupTree {
  bool unified = false;    // cgroup v2
  std::string mountPoint;  // where the hierarchy is mounted
  std::string mountRoot;   // the hierarchy path shown at mountPoint
  std::string base;        // hierarchy path of the daemon's cgroup, the parent of ours

  std::string folderOf(const std::string &hierarchyPath) const;
  std::string ourCgroupFor(const ProcessIdentity &identity) const;
  bool isOurs(const std::string &hierarchyPath) const;
  bool isWithinBase(const std::string &hierarchyPath) const;
};

// Finds the memory controller: cgroup v2 where the daemon's part of the unified tree offers it,
// else the v1 memory hierarchy. Changes nothing. -1 with ENOTSUP when there is none.
int findMemoryCgroupTree(MemoryCgroupTree &tree);
// Makes the base able to hold our cgroups (v2: the daemon's own leaf and the memory controller
// enabled for children; v1 needs nothing). -1 with the kernel's errno.
int prepareBaseForChildren(const MemoryCgroupTree &tree);
// The hierarchy path of the memory cgroup `pid` is in; -1 with ESRCH when it is gone.
int cgroupOfProcess(const MemoryCgroupTree &tree, pid_t pid, std::string &hierarchyPath);
// The process a cgroup of ours was made for, from its name.
bool parseOurCgroupName(const std::string &name, ProcessIdentity &identity);

}  // namespace memorystatus_linux
