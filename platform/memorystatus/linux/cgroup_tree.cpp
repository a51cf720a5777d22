/*
 * Locates the cgroup hierarchy that carries a controller and translates between hierarchy paths,
 * folders below the mount point and the process encoded in a cgroup's name. One of the two find
 * calls has to fill the CgroupTree first, because the path checks and the file calls work from its
 * mountPoint, mountRoot and top. prepareTree then has to make the top before a cgroup can be
 * created in it. Nothing is cached here: mounts, memberships and the list of cgroups are read from
 * the kernel on each call.
 */
#include "cgroup_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "file_read.h"
#include "kernel_file.h"
#include "mountinfo.h"
#include "unique_dir.h"

namespace memorystatus_linux {

using namespace linux_util;

namespace {

constexpr const char *kTreeName = "vantrell";
constexpr const char *kOurPrefix = "vantrell.";

// Compares whole items, so "cpu" is not found in a list that holds only "cpuset".
bool hasWord(const std::string &list, char separator, const std::string &word) {
  for (const std::string &item : split(list, separator)) {
    if (item == word) return true;
  }
  return false;
}

std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is the name.
std::string baseName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

std::string parentOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The character after the ancestor has to be a slash: /a/bc is not under /a/b, though it starts
// with the same text.
bool isUnder(const std::string &path, const std::string &ancestor) {
  if (path == ancestor || ancestor == "/") return true;
  return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 && path[ancestor.size()] == '/';
}

std::vector<Mount> cgroupMounts() {
  const Result<std::string> text = readFile(AT_FDCWD, "/proc/self/mountinfo");
  if (!text) return {};
  std::vector<Mount> mounts = parseMountinfo(*text);
  std::erase_if(mounts, [](const Mount &mount) { return mount.type != "cgroup" && mount.type != "cgroup2"; });
  return mounts;
}

// A controller is on cgroup v2 when the unified root offers it to its children.
bool offers(const Mount &mount, const std::string &controller) {
  // A v1 mount names its controllers among its super options, as in "rw,cpu,cpuacct".
  if (mount.type == "cgroup") return hasWord(mount.superOptions, ',', controller);
  const Result<std::string> controllers = readFile(AT_FDCWD, joinPath(mount.point, "cgroup.controllers").c_str());
  return controllers && hasWord(firstLine(*controllers), ' ', controller);
}

bool findTree(bool unified, const std::string &controller, CgroupTree &tree) {
  for (const Mount &mount : cgroupMounts()) {
    if (mount.type != (unified ? "cgroup2" : "cgroup") || !offers(mount, controller)) continue;
    tree.unified = unified;
    tree.controller = controller;
    tree.mountPoint = mount.point;
    tree.mountRoot = mount.root;
    // A hierarchy mounted from /box gets /box/vantrell, because this mount shows nothing above its
    // root.
    tree.top = mount.root == "/" ? std::string("/") + kTreeName : joinPath(mount.root, kTreeName);
    return true;
  }
  return false;
}

// The hierarchy path in /proc/PID/cgroup for v2 ("0::path") or for the v1 hierarchy of the
// controller.
bool cgroupPathIn(const std::string &cgroupFile, const CgroupTree &tree, std::string &path) {
  const Result<std::string> text = readFile(AT_FDCWD, cgroupFile.c_str());
  if (!text) return false;
  for (const std::string &line : split(*text, '\n')) {
    // Only the first two colons separate fields, as the path may hold more. "5:cpu,cpuacct:/a" is
    // cut at 1 and 13, which gives the list "cpu,cpuacct" and the path "/a".
    size_t first = line.find(':');
    size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    bool match = tree.unified ? line.compare(0, first, "0") == 0 && controllers.empty()
                              : hasWord(controllers, ',', tree.controller);
    if (match) {
      path = line.substr(second + 1);
      return true;
    }
  }
  errno = ENOENT;
  return false;
}

bool enableForChildren(const std::string &folder, const std::string &controller) {
  std::string control = joinPath(folder, "cgroup.subtree_control");
  const Result<std::string> enabled = readFile(AT_FDCWD, control.c_str());
  if (!enabled) {
    errno = enabled.error();
    return false;
  }
  // A controller that is already on is not written again, so preparing the same tree repeatedly
  // changes nothing.
  return hasWord(firstLine(*enabled), ' ', controller) || writeKernelFile(control, "+" + controller);
}

// Keeps out signs and blanks, which atoi and strtoull would accept. The cast matters because
// isdigit is undefined for negative char values.
bool digitsOnly(const std::string &text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

int findCgroupTree(const std::string &controller, CgroupTree &tree) {
  // The unified hierarchy is asked first; v1 counts only when v2 does not offer the controller. On
  // failure `tree` is left as it was.
  if (findTree(true, controller, tree) || findTree(false, controller, tree)) return 0;
  errno = ENOTSUP;
  return -1;
}

}  // namespace

// Cuts the mount root off the path and puts the mount point in its place: with root /box mounted
// at /mnt, /box/vantrell becomes /mnt/vantrell and /box itself becomes /mnt. The path must be at
// or below the mount root, since the cut goes by length alone.
std::string CgroupTree::folderOf(const std::string &hierarchyPath) const {
  std::string relative = mountRoot == "/" ? hierarchyPath : hierarchyPath.substr(mountRoot.size());
  return relative.empty() || relative == "/" ? mountPoint : joinPath(mountPoint, relative.substr(1));
}

// Pid 42 with start time 9001 gives "vantrell.42.9001" below the top. The start time keeps a later
// process with the same pid from being taken for this one.
std::string CgroupTree::ourCgroupFor(const ProcessIdentity &identity) const {
  return joinPath(top, kOurPrefix + std::to_string(identity.pid) + "." + std::to_string(identity.startTime));
}

bool CgroupTree::isOurs(const std::string &hierarchyPath) const {
  ProcessIdentity unused;
  return parentOf(hierarchyPath) == top && parseOurCgroupName(baseName(hierarchyPath), unused);
}

bool CgroupTree::isReachable(const std::string &hierarchyPath) const {
  if (hierarchyPath.empty() || hierarchyPath[0] != '/' || !isUnder(hierarchyPath, mountRoot)) return false;
  // The root has no parts to check and would fail the trailing slash test below, so it is accepted
  // here.
  if (hierarchyPath == "/") return true;
  for (const std::string &part : split(hierarchyPath.substr(1), '/')) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  // split yields no empty part after a final separator, so "/a/" passes the loop and has to be
  // refused here.
  return hierarchyPath.back() != '/';
}

bool CgroupTree::isWithinTop(const std::string &hierarchyPath) const { return isUnder(hierarchyPath, top); }

int findMemoryCgroupTree(CgroupTree &tree) { return findCgroupTree("memory", tree); }

int findCpuCgroupTree(CgroupTree &tree) { return findCgroupTree("cpu", tree); }

// The order follows cgroup v2's top-down rule: a folder can enable a controller for its children
// only once its own parent has enabled it. So the root comes first, then the top is made, then the
// top passes the controller on. A top that already exists is fine.
int prepareTree(const CgroupTree &tree) {
  if (tree.unified && !enableForChildren(tree.folderOf(tree.mountRoot), tree.controller)) return -1;
  std::string folder = tree.folderOf(tree.top);
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  if (tree.unified && !enableForChildren(folder, tree.controller)) return -1;
  return 0;
}

int cgroupOfProcess(const CgroupTree &tree, pid_t pid, std::string &hierarchyPath) {
  if (cgroupPathIn(procDir(pid) + "/cgroup", tree, hierarchyPath)) return 0;
  errno = ESRCH;
  return -1;
}

bool processesIn(const CgroupTree &tree, const std::string &hierarchyPath, std::vector<pid_t> &pids) {
  const Result<std::string> members = readFile(AT_FDCWD, joinPath(tree.folderOf(hierarchyPath), "cgroup.procs").c_str());
  if (!members) {
    errno = members.error();
    return false;
  }
  // Cleared only after a successful read, so a failed call leaves the caller's list alone and a
  // reused vector does not collect old members.
  pids.clear();
  std::istringstream lines(*members);
  for (pid_t member; lines >> member;) pids.push_back(member);
  return true;
}

bool moveInto(const CgroupTree &tree, const std::string &hierarchyPath, pid_t pid) {
  return writeKernelFile(joinPath(tree.folderOf(hierarchyPath), "cgroup.procs"), std::to_string(pid));
}

// Gathers the full list before returning, so a caller can remove cgroups while going through it. A
// top that cannot be opened, for instance because it was not made yet, gives an empty list.
std::vector<std::pair<std::string, ProcessIdentity>> cgroupsOfOurs(const CgroupTree &tree) {
  std::vector<std::pair<std::string, ProcessIdentity>> found;
  Result<UniqueDir> dir = UniqueDir::open(tree.folderOf(tree.top).c_str());
  if (!dir) return found;
  while (const dirent *entry = dir->next()) {
    ProcessIdentity madeFor;
    if (parseOurCgroupName(entry->d_name, madeFor)) found.emplace_back(joinPath(tree.top, entry->d_name), madeFor);
  }
  return found;
}

bool parseOurCgroupName(const std::string &name, ProcessIdentity &identity) {
  std::string prefix = kOurPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  std::vector<std::string> numbers = split(name.substr(prefix.size()), '.');
  // The length limits keep the conversions below from overflowing: nine digits fit a 32-bit pid_t,
  // and nineteen fit 64 unsigned bits. `identity` is written only when the name passes.
  if (numbers.size() != 2 || !digitsOnly(numbers[0]) || !digitsOnly(numbers[1]) || numbers[0].size() > 9 ||
      numbers[1].size() > 19) {
    return false;
  }
  identity.pid = static_cast<pid_t>(atoi(numbers[0].c_str()));
  identity.startTime = strtoull(numbers[1].c_str(), nullptr, 10);
  return true;
}

}  // namespace memorystatus_linux
