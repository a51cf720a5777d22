// Where a controller (memory, cpu) lives and which part of its tree is ours.
//
// Our cgroups live in one tree of ours at the top of the controller's hierarchy: "vantrell" below
// the root the hierarchy is mounted from, on cgroup v2 where the controller is bound to the
// unified hierarchy, else on the v1 hierarchy that carries it. Each is named
// "vantrell.<pid>.<start time>" after the one process it was made for. On cgroup v2 only these
// leaves hold processes, never the tree's top, and the controller is enabled on the way down to
// them; there the memory and the cpu tree are one tree, and a process has one cgroup for both.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process_identity.h"

namespace memorystatus_linux {

struct CgroupTree {
  bool unified = false;    // cgroup v2
  std::string mountPoint;  // where the hierarchy is mounted
  std::string mountRoot;   // the hierarchy path shown at mountPoint: the root we reach
  std::string top;         // hierarchy path of our tree, the parent of our cgroups
  std::string controller = "memory";

  std::string folderOf(const std::string &hierarchyPath) const;
  std::string ourCgroupFor(const ProcessIdentity &identity) const;
  // A cgroup of ours: a direct child of the top named for a process.
  bool isOurs(const std::string &hierarchyPath) const;
  // An absolute path at or below the mount root, without empty, "." or ".." parts: one we can
  // move a process back into.
  bool isReachable(const std::string &hierarchyPath) const;
  bool isWithinTop(const std::string &hierarchyPath) const;
};

// Finds the memory (cpu) controller and names our tree "vantrell" at its top. Changes nothing. -1
// with ENOTSUP when there is none.
int findMemoryCgroupTree(CgroupTree &tree);
int findCpuCgroupTree(CgroupTree &tree);
// Makes the top of our tree (v2: with the tree's controller enabled in the root and the top for
// their children). -1 with the kernel's errno.
int prepareTree(const CgroupTree &tree);
// The hierarchy path of the tree's cgroup `pid` is in; -1 with ESRCH when it is gone.
int cgroupOfProcess(const CgroupTree &tree, pid_t pid, std::string &hierarchyPath);
// The processes in a cgroup, from its cgroup.procs; false with errno when it cannot be read.
bool processesIn(const CgroupTree &tree, const std::string &hierarchyPath, std::vector<pid_t> &pids);
// Moves `pid` (all its threads) into a cgroup. false with the kernel's errno.
bool moveInto(const CgroupTree &tree, const std::string &hierarchyPath, pid_t pid);
// The cgroups of ours, each with the process it was made for.
std::vector<std::pair<std::string, ProcessIdentity>> cgroupsOfOurs(const CgroupTree &tree);
// The process a cgroup of ours was made for, from its name.
bool parseOurCgroupName(const std::string &name, ProcessIdentity &identity);

}  // namespace memorystatus_linux
