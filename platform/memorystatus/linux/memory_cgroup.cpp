#include "memory_cgroup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "cgroup_tree.h"
#include "kernel_file.h"
#include "process_identity.h"

namespace memorystatus_linux {

namespace {

constexpr int64_t kBytesPerMB = 1024 * 1024;

// The daemon's two queues may change limits at the same time.
std::mutex cgroupMutex;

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

bool moveInto(const MemoryCgroupTree &tree, const std::string &hierarchyPath, pid_t pid) {
  return writeKernelFile(joinPath(tree.folderOf(hierarchyPath), "cgroup.procs"), std::to_string(pid));
}

// Fails, and is meant to, while processes remain inside (a target's forked children, say).
void removeIfEmpty(const MemoryCgroupTree &tree, const std::string &hierarchyPath) {
  rmdir(tree.folderOf(hierarchyPath).c_str());
}

template <typename Visit>
void forEachCgroupOfOurs(const MemoryCgroupTree &tree, Visit visit) {
  DIR *dir = opendir(tree.folderOf(tree.base).c_str());
  if (dir == nullptr) return;
  while (dirent *entry = readdir(dir)) {
    ProcessIdentity madeFor;
    if (parseOurCgroupName(entry->d_name, madeFor)) visit(joinPath(tree.base, entry->d_name), madeFor);
  }
  closedir(dir);
}

// Cgroups of ours whose process is gone go as soon as they are empty.
void removeStaleCgroups(const MemoryCgroupTree &tree) {
  forEachCgroupOfOurs(tree, [&](const std::string &path, const ProcessIdentity &madeFor) {
    if (!isRunning(madeFor)) removeIfEmpty(tree, path);
  });
}

// Found and prepared once: the daemon's place in the tree stays put while it runs.
int preparedTree(MemoryCgroupTree &tree) {
  static std::optional<MemoryCgroupTree> prepared;
  if (!prepared) {
    MemoryCgroupTree found;
    if (findMemoryCgroupTree(found) != 0 || prepareBaseForChildren(found) != 0) return -1;
    prepared = found;
  }
  tree = *prepared;
  return 0;
}

int placeUnderLimits(const MemoryCgroupTree &tree, const ProcessIdentity &identity, const std::string &current,
                     int32_t activeMB, int32_t inactiveMB) {
  std::string target = tree.ourCgroupFor(identity);
  std::string folder = tree.folderOf(target);
  bool created = mkdir(folder.c_str(), 0755) == 0;
  if (!created && errno != EEXIST) return -1;
  LimitFiles files = limitFilesOf(tree);
  bool done = writeKernelFile(joinPath(folder, files.hard), limitText(files, activeMB)) &&
              writeKernelFile(joinPath(folder, files.soft), limitText(files, inactiveMB)) &&
              (current == target || moveInto(tree, target, identity.pid));
  if (!done) {
    int saved = errno;
    if (created) rmdir(folder.c_str());
    errno = saved;
    return -1;
  }
  if (current != target && tree.isOurs(current)) removeIfEmpty(tree, current);
  return 0;
}

}  // namespace

int setMemoryLimits(pid_t pid, int32_t activeMB, int32_t inactiveMB) {
  std::lock_guard lock(cgroupMutex);
  ProcessIdentity identity;
  MemoryCgroupTree tree;
  std::string current;
  if (!readProcessIdentity(pid, identity) || preparedTree(tree) != 0 || cgroupOfProcess(tree, pid, current) != 0) {
    return -1;
  }
  // Another owner's part of the tree is not ours to take processes from.
  if (!tree.isWithinBase(current)) {
    errno = EPERM;
    return -1;
  }
  removeStaleCgroups(tree);
  if (activeMB > 0 || inactiveMB > 0) return placeUnderLimits(tree, identity, current, activeMB, inactiveMB);
  if (!tree.isOurs(current)) return 0;
  if (!moveInto(tree, tree.base, pid)) return -1;
  removeIfEmpty(tree, current);
  return 0;
}

int getMemoryLimits(pid_t pid, int32_t &activeMB, int32_t &inactiveMB) {
  std::lock_guard lock(cgroupMutex);
  ProcessIdentity identity;
  MemoryCgroupTree tree;
  std::string current;
  if (!readProcessIdentity(pid, identity) || findMemoryCgroupTree(tree) != 0 ||
      cgroupOfProcess(tree, pid, current) != 0) {
    return -1;
  }
  activeMB = 0;
  inactiveMB = 0;
  if (tree.isOurs(current)) {
    LimitFiles files = limitFilesOf(tree);
    activeMB = readLimitMB(joinPath(tree.folderOf(current), files.hard));
    inactiveMB = readLimitMB(joinPath(tree.folderOf(current), files.soft));
  }
  return 0;
}

std::map<pid_t, int32_t> activeLimitsByPid() {
  std::lock_guard lock(cgroupMutex);
  std::map<pid_t, int32_t> limits;
  MemoryCgroupTree tree;
  if (findMemoryCgroupTree(tree) != 0) return limits;
  forEachCgroupOfOurs(tree, [&](const std::string &path, const ProcessIdentity &) {
    std::string folder = tree.folderOf(path);
    std::string members;
    if (!readKernelFile(joinPath(folder, "cgroup.procs"), members)) return;
    int32_t active = readLimitMB(joinPath(folder, limitFilesOf(tree).hard));
    std::istringstream lines(members);
    for (pid_t member; lines >> member;) limits[member] = active;
  });
  return limits;
}

}  // namespace memorystatus_linux
