#include "cgroup_limits.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "cgroup_homes.h"
#include "cgroup_release.h"
#include "kernel_file.h"

namespace memorystatus_linux {

namespace {

constexpr int64_t kBytesPerMB = 1024 * 1024;

struct LimitFiles {
  const char *hard;
  const char *soft;
  const char *unlimited;
};

LimitFiles limitFilesOf(const MemoryCgroupTree &tree) {
  if (tree.unified) return {"memory.max", "memory.high", "max"};
  return {"memory.limit_in_bytes", "memory.soft_limit_in_bytes", "-1"};
}

std::string limitText(const LimitFiles &files, int32_t megabytes) {
  return megabytes > 0 ? std::to_string(megabytes * kBytesPerMB) : files.unlimited;
}

// "max", v1's page-rounded "unlimited" and anything beyond an int32 of MB are no limit of ours.
int32_t readLimitMB(const std::string &file) {
  std::string text;
  if (!readKernelFile(file, text) || text.compare(0, 3, "max") == 0) return 0;
  unsigned long long megabytes = strtoull(text.c_str(), nullptr, 10) / kBytesPerMB;
  return megabytes > INT32_MAX ? 0 : static_cast<int32_t>(megabytes);
}

bool writeLimits(const MemoryCgroupTree &tree, const std::string &cgroup, int32_t activeMB, int32_t inactiveMB) {
  LimitFiles files = limitFilesOf(tree);
  std::string folder = tree.folderOf(cgroup);
  return writeKernelFile(joinPath(folder, files.hard), limitText(files, activeMB)) &&
         writeKernelFile(joinPath(folder, files.soft), limitText(files, inactiveMB));
}

int placeInOwnCgroup(const MemoryCgroupTree &tree, const ProcessIdentity &identity, const std::string &current,
                     int32_t activeMB, int32_t inactiveMB) {
  if (prepareTree(tree) != 0) return -1;
  const std::string own = tree.ourCgroupFor(identity);
  const std::string folder = tree.folderOf(own);
  // Known before the move: a process leaving another process's cgroup of ours takes its home. One
  // put back into its own cgroup (someone else had moved it out) keeps the home it had there.
  const std::optional<std::string> home = isHeld(own) ? recordedHome(own) : homeWhenLeaving(tree, current);
  bool created = mkdir(folder.c_str(), 0755) == 0;
  if (!created && errno != EEXIST) return -1;
  if (!writeLimits(tree, own, activeMB, inactiveMB) || !moveInto(tree, own, identity.pid)) {
    int saved = errno;
    if (created) rmdir(folder.c_str());
    errno = saved;
    return -1;
  }
  holdCgroup(own, home);
  // The cgroup it left is removed once nothing is left in it.
  if (tree.isOurs(current) && rmdir(tree.folderOf(current).c_str()) == 0) dropCgroup(current);
  return 0;
}

}  // namespace

int setLimitsIn(const MemoryCgroupTree &tree, const ProcessIdentity &identity, int32_t activeMB, int32_t inactiveMB) {
  const std::string own = tree.ourCgroupFor(identity);
  if (activeMB <= 0 && inactiveMB <= 0) return releaseCgroup(tree, own) < 0 ? -1 : 0;
  std::string current;
  if (cgroupOfProcess(tree, identity.pid, current) != 0) return -1;
  if (current == own) return writeLimits(tree, own, activeMB, inactiveMB) ? 0 : -1;
  return placeInOwnCgroup(tree, identity, current, activeMB, inactiveMB);
}

int readLimitsIn(const MemoryCgroupTree &tree, pid_t pid, int32_t &activeMB, int32_t &inactiveMB) {
  std::string current;
  if (cgroupOfProcess(tree, pid, current) != 0) return -1;
  activeMB = 0;
  inactiveMB = 0;
  if (tree.isOurs(current)) {
    LimitFiles files = limitFilesOf(tree);
    activeMB = readLimitMB(joinPath(tree.folderOf(current), files.hard));
    inactiveMB = readLimitMB(joinPath(tree.folderOf(current), files.soft));
  }
  return 0;
}

std::map<pid_t, int32_t> activeLimitsIn(const MemoryCgroupTree &tree) {
  std::map<pid_t, int32_t> limits;
  std::vector<pid_t> members;
  for (const auto &[cgroup, madeFor] : cgroupsOfOurs(tree)) {
    if (!processesIn(tree, cgroup, members)) continue;
    int32_t active = readLimitMB(joinPath(tree.folderOf(cgroup), limitFilesOf(tree).hard));
    for (pid_t member : members) limits[member] = active;
  }
  return limits;
}

}  // namespace memorystatus_linux
