/*
 * Turns limits in MB into the hierarchy's two limit files and back. setLimitsIn goes one of two
 * ways: with a limit above zero, settleInOwnCgroup places the process and runs the writer given to
 * it; with none, the cgroup is released. The readers ask the kernel's files each time, so they
 * report what is in force rather than what was last requested.
 */
#include "cgroup_limits.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "cgroup_placement.h"
#include "cgroup_release.h"
#include "file_read.h"
#include "kernel_file.h"

namespace memorystatus_linux {

using namespace linux_util;

namespace {

constexpr int64_t kBytesPerMB = 1024 * 1024;

struct LimitFiles {
  const char *hard;
  const char *soft;
  const char *unlimited;
};

LimitFiles limitFilesOf(const CgroupTree &tree) {
  if (tree.unified) return {"memory.max", "memory.high", "max"};
  return {"memory.limit_in_bytes", "memory.soft_limit_in_bytes", "-1"};
}

std::string limitText(const LimitFiles &files, int32_t megabytes) {
  // The product is 64-bit because kBytesPerMB is: 4096 MB gives 4294967296, which 32 bits could
  // not hold.
  return megabytes > 0 ? std::to_string(megabytes * kBytesPerMB) : files.unlimited;
}

// "max", v1's page-rounded "unlimited" and anything beyond an int32 of MB are no limit of ours.
int32_t readLimitMB(const std::string &file) {
  const Result<std::string> text = readFile(AT_FDCWD, file.c_str());
  if (!text || text->compare(0, 3, "max") == 0) return 0;
  // Whole MB, rounded down: 1572864 bytes read as 1, and a limit below 1 MB reads as 0, the same
  // as no limit.
  unsigned long long megabytes = strtoull(text->c_str(), nullptr, 10) / kBytesPerMB;
  return megabytes > INT32_MAX ? 0 : static_cast<int32_t>(megabytes);
}

bool writeLimits(const CgroupTree &tree, const std::string &cgroup, int32_t activeMB, int32_t inactiveMB) {
  LimitFiles files = limitFilesOf(tree);
  std::string folder = tree.folderOf(cgroup);
  // The hard limit goes first: when the kernel refuses it, the soft one is not written and keeps
  // its old value.
  return writeKernelFile(joinPath(folder, files.hard), limitText(files, activeMB)) &&
         writeKernelFile(joinPath(folder, files.soft), limitText(files, inactiveMB));
}

}  // namespace

int setLimitsIn(const CgroupTree &tree, const ProcessIdentity &identity, int32_t activeMB, int32_t inactiveMB) {
  const std::string own = tree.ourCgroupFor(identity);
  // One limit above zero is enough to need the cgroup: 512 and 0 write 536870912 to the hard file
  // and the unlimited text to the soft one.
  if (activeMB <= 0 && inactiveMB <= 0) {
    // On v2 the cgroup may still carry a CPU weight: the limits go, and it stays while that does.
    if (tree.unified && !writeLimits(tree, own, 0, 0) && errno != ENOENT) return -1;
    return releaseUnlessInUse(tree, own) < 0 ? -1 : 0;
  }
  return settleInOwnCgroup(tree, identity, [&](const std::string &) {
    // The folder passed in is not needed, as writeLimits builds the same one from `own`.
    return writeLimits(tree, own, activeMB, inactiveMB);
  });
}

int readLimitsIn(const CgroupTree &tree, pid_t pid, int32_t &activeMB, int32_t &inactiveMB) {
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

std::map<pid_t, int32_t> activeLimitsIn(const CgroupTree &tree) {
  std::map<pid_t, int32_t> limits;
  std::vector<pid_t> members;
  for (const auto &[cgroup, madeFor] : cgroupsOfOurs(tree)) {
    if (!processesIn(tree, cgroup, members)) continue;
    int32_t active = readLimitMB(joinPath(tree.folderOf(cgroup), limitFilesOf(tree).hard));
    // Keyed by the processes found inside, not by the one the cgroup was made for, so several that
    // share a cgroup each get its limit; 0 stands for no hard limit.
    for (pid_t member : members) limits[member] = active;
  }
  return limits;
}

}  // namespace memorystatus_linux
