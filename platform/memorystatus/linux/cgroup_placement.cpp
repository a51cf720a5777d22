#include "cgroup_placement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "cgroup_homes.h"

namespace memorystatus_linux {

namespace {

int placeInOwnCgroup(const CgroupTree &tree, const ProcessIdentity &identity, const std::string &current,
                     const SettingsWriter &write) {
  if (prepareTree(tree) != 0) return -1;
  const std::string own = tree.ourCgroupFor(identity);
  const std::string folder = tree.folderOf(own);
  // Known before the move: a process leaving another process's cgroup of ours takes its home. One
  // put back into its own cgroup (someone else had moved it out) keeps the home it had there.
  const std::optional<std::string> home = isHeld(tree, own) ? recordedHome(tree, own) : homeWhenLeaving(tree, current);
  bool created = mkdir(folder.c_str(), 0755) == 0;
  if (!created && errno != EEXIST) return -1;
  if (!write(folder) || !moveInto(tree, own, identity.pid)) {
    int saved = errno;
    if (created) rmdir(folder.c_str());
    errno = saved;
    return -1;
  }
  holdCgroup(tree, own, home);
  // The cgroup it left is removed once nothing is left in it.
  if (tree.isOurs(current) && rmdir(tree.folderOf(current).c_str()) == 0) dropCgroup(tree, current);
  return 0;
}

}  // namespace

int settleInOwnCgroup(const CgroupTree &tree, const ProcessIdentity &identity, const SettingsWriter &write) {
  std::string current;
  if (cgroupOfProcess(tree, identity.pid, current) != 0) return -1;
  const std::string own = tree.ourCgroupFor(identity);
  if (current == own) return write(tree.folderOf(own)) ? 0 : -1;
  return placeInOwnCgroup(tree, identity, current, write);
}

}  // namespace memorystatus_linux
