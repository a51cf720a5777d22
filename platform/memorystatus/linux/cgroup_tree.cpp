#include "cgroup_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "kernel_file.h"

namespace memorystatus_linux {

namespace {

constexpr const char *kOurPrefix = "vantrell.";
constexpr const char *kDaemonLeaf = "vantrell.daemon";

std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

bool hasWord(const std::string &list, char separator, const std::string &word) {
  for (const std::string &item : split(list, separator)) {
    if (item == word) return true;
  }
  return false;
}

std::string baseName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

std::string parentOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool isUnder(const std::string &path, const std::string &ancestor) {
  if (path == ancestor || ancestor == "/") return true;
  return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 && path[ancestor.size()] == '/';
}

// mountinfo escapes blanks and backslashes in paths as \ooo.
std::string unescapeMountField(const std::string &field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && isdigit(static_cast<unsigned char>(field[i + 1]))) {
      out.push_back(static_cast<char>(strtol(field.substr(i + 1, 3).c_str(), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

struct Mount {
  std::string root, point, type, superOptions;
};

std::vector<Mount> cgroupMounts() {
  std::vector<Mount> mounts;
  std::string text;
  if (!readKernelFile("/proc/self/mountinfo", text)) return mounts;
  for (const std::string &line : split(text, '\n')) {
    size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::vector<std::string> before = split(line.substr(0, dash), ' ');
    std::vector<std::string> after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    if (after[0] != "cgroup" && after[0] != "cgroup2") continue;
    mounts.push_back({unescapeMountField(before[3]), unescapeMountField(before[4]), after[0], after[2]});
  }
  return mounts;
}

// The hierarchy path in /proc/PID/cgroup for v2 ("0::path") or for the v1 memory hierarchy.
bool cgroupPathIn(const std::string &cgroupFile, bool unified, std::string &path) {
  std::string text;
  if (!readKernelFile(cgroupFile, text)) return false;
  for (const std::string &line : split(text, '\n')) {
    size_t first = line.find(':');
    size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    bool match = unified ? line.compare(0, first, "0") == 0 && controllers.empty() : hasWord(controllers, ',', "memory");
    if (match) {
      path = line.substr(second + 1);
      return true;
    }
  }
  errno = ENOENT;
  return false;
}

bool findTree(bool unified, MemoryCgroupTree &tree) {
  std::string own;
  if (!cgroupPathIn("/proc/self/cgroup", unified, own)) return false;
  for (const Mount &mount : cgroupMounts()) {
    if (mount.type != (unified ? "cgroup2" : "cgroup")) continue;
    if (!unified && !hasWord(mount.superOptions, ',', "memory")) continue;
    if (!isUnder(own, mount.root)) continue;
    tree.unified = unified;
    tree.mountPoint = mount.point;
    tree.mountRoot = mount.root;
    // Inside a cgroup of ours (the daemon's leaf, or one made for the daemon as a target) the
    // base is the one above it.
    ProcessIdentity madeFor;
    bool insideOurs = baseName(own) == kDaemonLeaf || parseOurCgroupName(baseName(own), madeFor);
    tree.base = insideOurs ? parentOf(own) : own;
    if (!unified) return true;
    std::string controllers;
    return readKernelFile(joinPath(tree.folderOf(tree.base), "cgroup.controllers"), controllers) &&
           hasWord(controllers.substr(0, controllers.find('\n')), ' ', "memory");
  }
  return false;
}

bool digitsOnly(const std::string &text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string MemoryCgroupTree::folderOf(const std::string &hierarchyPath) const {
  std::string relative = mountRoot == "/" ? hierarchyPath : hierarchyPath.substr(mountRoot.size());
  return relative.empty() || relative == "/" ? mountPoint : joinPath(mountPoint, relative.substr(1));
}

std::string MemoryCgroupTree::ourCgroupFor(const ProcessIdentity &identity) const {
  return joinPath(base, kOurPrefix + std::to_string(identity.pid) + "." + std::to_string(identity.startTime));
}

bool MemoryCgroupTree::isOurs(const std::string &hierarchyPath) const {
  ProcessIdentity unused;
  return hierarchyPath != base && parentOf(hierarchyPath) == base && parseOurCgroupName(baseName(hierarchyPath), unused);
}

bool MemoryCgroupTree::isWithinBase(const std::string &hierarchyPath) const { return isUnder(hierarchyPath, base); }

int findMemoryCgroupTree(MemoryCgroupTree &tree) {
  if (findTree(true, tree) || findTree(false, tree)) return 0;
  errno = ENOTSUP;
  return -1;
}

int prepareBaseForChildren(const MemoryCgroupTree &tree) {
  if (!tree.unified) return 0;
  std::string own;
  if (!cgroupPathIn("/proc/self/cgroup", true, own)) return -1;
  if (baseName(own) != kDaemonLeaf) {
    std::string leaf = tree.folderOf(joinPath(tree.base, kDaemonLeaf));
    if (mkdir(leaf.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    if (!writeKernelFile(joinPath(leaf, "cgroup.procs"), std::to_string(getpid()))) return -1;
  }
  std::string enabled;
  std::string control = joinPath(tree.folderOf(tree.base), "cgroup.subtree_control");
  if (!readKernelFile(control, enabled)) return -1;
  if (hasWord(enabled.substr(0, enabled.find('\n')), ' ', "memory")) return 0;
  return writeKernelFile(control, "+memory") ? 0 : -1;
}

int cgroupOfProcess(const MemoryCgroupTree &tree, pid_t pid, std::string &hierarchyPath) {
  if (cgroupPathIn(procDir(pid) + "/cgroup", tree.unified, hierarchyPath)) return 0;
  errno = ESRCH;
  return -1;
}

bool parseOurCgroupName(const std::string &name, ProcessIdentity &identity) {
  std::string prefix = kOurPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  std::vector<std::string> numbers = split(name.substr(prefix.size()), '.');
  if (numbers.size() != 2 || !digitsOnly(numbers[0]) || !digitsOnly(numbers[1]) || numbers[0].size() > 9) return false;
  identity.pid = static_cast<pid_t>(atoi(numbers[0].c_str()));
  identity.startTime = strtoull(numbers[1].c_str(), nullptr, 10);
  return true;
}

}  // namespace memorystatus_linux
