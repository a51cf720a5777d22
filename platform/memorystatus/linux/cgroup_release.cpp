#include "cgroup_release.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cgroup_homes.h"
#include "file_read.h"
#include "kernel_file.h"

namespace memorystatus_linux {

using namespace linux_util;

namespace {

// A process inside may fork while we move its siblings; each round moves what is there, and
// rounds go on while they make progress.
constexpr int kMaxRounds = 100;

// Moves one process to `destination`, or to the root when the destination refuses it (a v2
// cgroup that has since got children of its own, say). A process that ended meanwhile counts as
// done and unmoved.
bool moveHome(const CgroupTree &tree, const std::string &destination, pid_t pid, bool &moved) {
  moved = false;
  if (moveInto(tree, destination, pid)) {
    moved = true;
  } else if (errno == ESRCH) {
    return true;
  } else if (destination != tree.mountRoot && moveInto(tree, tree.mountRoot, pid)) {
    moved = true;
  }
  return moved || errno == ESRCH;
}

// The v2 files our settings live in, each with the value that means "none of ours".
struct Unset {
  const char *file;
  const char *value;
};
constexpr Unset kUnsetOnV2[] = {{"memory.max", "max"}, {"memory.high", "max"}, {"cpu.weight", "100"}};

// A file the cgroup lacks (its controller not enabled) holds nothing of ours.
bool holdsSettingsOfOurs(const CgroupTree &tree, const std::string &ourCgroup) {
  for (const Unset &unset : kUnsetOnV2) {
    const Result<std::string> text = readFile(AT_FDCWD, joinPath(tree.folderOf(ourCgroup), unset.file).c_str());
    if (!text) continue;
    if (text->substr(0, text->find('\n')) != unset.value) return true;
  }
  return false;
}

template <typename Choose>
int releaseChosen(const CgroupTree &tree, Choose choose) {
  int moved = 0;
  int firstError = 0;
  for (const auto &[cgroup, madeFor] : cgroupsOfOurs(tree)) {
    if (!choose(cgroup, madeFor)) continue;
    int count = releaseCgroup(tree, cgroup);
    if (count >= 0) {
      moved += count;
    } else if (firstError == 0) {
      firstError = errno;
    }
  }
  if (firstError != 0) {
    errno = firstError;
    return -1;
  }
  return moved;
}

}  // namespace

int releaseCgroup(const CgroupTree &tree, const std::string &ourCgroup) {
  const std::string destination = releaseDestination(tree, ourCgroup);
  int moved = 0;
  int moveError = 0;
  std::vector<pid_t> members;
  for (int round = 0; round < kMaxRounds; ++round) {
    if (!processesIn(tree, ourCgroup, members)) {
      if (errno != ENOENT) return -1;
      dropCgroup(tree, ourCgroup);
      return moved;
    }
    int movedThisRound = 0;
    for (pid_t member : members) {
      bool wasMoved = false;
      if (!moveHome(tree, destination, member, wasMoved) && moveError == 0) moveError = errno;
      movedThisRound += wasMoved ? 1 : 0;
    }
    moved += movedThisRound;
    if (members.empty() || movedThisRound == 0) break;
  }
  if (rmdir(tree.folderOf(ourCgroup).c_str()) != 0 && errno != ENOENT) {
    if (moveError != 0) errno = moveError;
    return -1;
  }
  dropCgroup(tree, ourCgroup);
  return moved;
}

int releaseUnlessInUse(const CgroupTree &tree, const std::string &ourCgroup) {
  if (tree.unified && holdsSettingsOfOurs(tree, ourCgroup)) return 0;
  return releaseCgroup(tree, ourCgroup);
}

int releaseGoneCgroups(const CgroupTree &tree) {
  return releaseChosen(tree, [](const std::string &, const ProcessIdentity &madeFor) { return !isRunning(madeFor); });
}

int releaseHeldCgroups(const CgroupTree &tree) {
  return releaseChosen(tree,
                       [&](const std::string &cgroup, const ProcessIdentity &) { return isHeld(tree, cgroup); });
}

}  // namespace memorystatus_linux
