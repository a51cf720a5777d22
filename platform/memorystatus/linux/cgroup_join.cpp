/*
 * Moves one process into another's cgroup, reading both places before anything changes.
 */
#include "cgroup_join.h"

#include <unistd.h>

#include <string>

#include "cgroup_homes.h"

namespace memorystatus_linux {

int joinCgroupOf(const CgroupTree &tree, pid_t pid, pid_t leader) {
  std::string place;
  std::string current;
  if (cgroupOfProcess(tree, leader, place) != 0 || cgroupOfProcess(tree, pid, current) != 0) return -1;
  if (!tree.isOurs(place) || current == place) return 0;
  if (!moveInto(tree, place, pid)) return -1;
  // rmdir refuses a cgroup that still has processes in it, so the record goes only together with
  // the cgroup.
  if (tree.isOurs(current) && rmdir(tree.folderOf(current).c_str()) == 0) dropCgroup(tree, current);
  return 0;
}

}  // namespace memorystatus_linux
