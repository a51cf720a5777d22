/*
 * Keeps a map from a cgroup's folder to the home its processes go back to. Being in the map is
 * what makes a cgroup held; the home in it may be empty when it is not known, so isHeld and
 * recordedHome answer different questions. releaseDestination turns the record into a path that
 * can be used now, while homeWhenLeaving picks what to record for the next cgroup.
 */
#include "cgroup_homes.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace memorystatus_linux {

namespace {

// Guards the map and is not recursive: a function that holds it must not call another that locks
// it, which is why releaseDestination calls recordedHome without the lock.
std::mutex heldMutex;
std::map<std::string, std::optional<std::string>> &held() {
  static std::map<std::string, std::optional<std::string>> homeByCgroup;
  return homeByCgroup;
}

bool isFolder(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Keyed by folder: the same hierarchy path names another cgroup in another hierarchy.
void holdCgroup(const CgroupTree &tree, const std::string &ourCgroup, const std::optional<std::string> &home) {
  std::lock_guard lock(heldMutex);
  // Holding a cgroup again replaces its home, even a known one with none.
  held()[tree.folderOf(ourCgroup)] = home;
}

bool isHeld(const CgroupTree &tree, const std::string &ourCgroup) {
  std::lock_guard lock(heldMutex);
  return held().count(tree.folderOf(ourCgroup)) != 0;
}

std::optional<std::string> recordedHome(const CgroupTree &tree, const std::string &ourCgroup) {
  std::lock_guard lock(heldMutex);
  auto found = held().find(tree.folderOf(ourCgroup));
  if (found == held().end()) return std::nullopt;
  return found->second;
}

void dropCgroup(const CgroupTree &tree, const std::string &ourCgroup) {
  std::lock_guard lock(heldMutex);
  held().erase(tree.folderOf(ourCgroup));
}

std::string releaseDestination(const CgroupTree &tree, const std::string &ourCgroup) {
  std::optional<std::string> home = recordedHome(tree, ourCgroup);
  // The folder is checked at each call, since a home can be removed after it was recorded.
  return home && isFolder(tree.folderOf(*home)) ? *home : tree.mountRoot;
}

std::optional<std::string> homeWhenLeaving(const CgroupTree &tree, const std::string &current) {
  // The record is passed on as it is, with no fall back to the root: an unknown home stays unknown
  // in the next cgroup.
  if (tree.isOurs(current)) return recordedHome(tree, current);
  if (!isValidHome(tree, current)) return std::nullopt;
  return current;
}

bool isValidHome(const CgroupTree &tree, const std::string &home) {
  return tree.isReachable(home) && !tree.isWithinTop(home);
}

int homeOfProcess(const CgroupTree &tree, pid_t pid, std::string &home) {
  std::string current;
  if (cgroupOfProcess(tree, pid, current) != 0) return -1;
  if (!tree.isOurs(current)) {
    errno = ENOENT;
    return -1;
  }
  home = releaseDestination(tree, current);
  return 0;
}

int originOfProcess(const CgroupTree &tree, pid_t pid, std::string &origin) {
  std::string current;
  if (cgroupOfProcess(tree, pid, current) != 0) return -1;
  const std::optional<std::string> home = homeWhenLeaving(tree, current);
  if (!home) {
    errno = ENOENT;
    return -1;
  }
  origin = *home;
  return 0;
}

int adoptHomeOfCgroupFor(const CgroupTree &tree, const ProcessIdentity &madeFor, const std::string &home) {
  // Checked before the cgroup is looked for, so a bad home gives EINVAL even when the cgroup is
  // missing as well.
  if (!isValidHome(tree, home)) {
    errno = EINVAL;
    return -1;
  }
  const std::string ourCgroup = tree.ourCgroupFor(madeFor);
  if (!isFolder(tree.folderOf(ourCgroup))) {
    errno = ENOENT;
    return -1;
  }
  holdCgroup(tree, ourCgroup, home);
  return 0;
}

}  // namespace memorystatus_linux
