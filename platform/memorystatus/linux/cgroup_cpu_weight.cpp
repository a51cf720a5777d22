/*
 * Sets and reads CPU weights through a cgroup's weight file, converting between the nice scale and
 * the file's own units. setWeightIn first settles or hands back the process's cgroup and then
 * calls weighTopAsItsCgroups, because either change alters the sum the top has to carry. That sum
 * is taken from what the kernel's files hold, not from a copy kept here.
 */
#include "cgroup_cpu_weight.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "cgroup_placement.h"
#include "cgroup_release.h"
#include "file_read.h"
#include "kernel_file.h"

namespace memorystatus_linux {

using namespace linux_util;

namespace {

constexpr uint64_t kNiceZeroWeight = 1024;

struct WeightFile {
  const char *name;
  uint64_t lowest, highest, unset;
};

WeightFile weightFileOf(const CgroupTree &tree) {
  if (tree.unified) return {"cpu.weight", 1, 10000, 100};
  return {"cpu.shares", 2, 262144, kNiceZeroWeight};
}

// v2 counts 100 where the nice scale counts 1024.
uint64_t inFileUnits(const CgroupTree &tree, uint64_t weight) {
  const WeightFile file = weightFileOf(tree);
  // Adding half the divisor rounds to the nearest unit: on v2 a weight of 335 gives (33500 + 512)
  // / 1024 = 33. A weight of 3 gives 0, which the clamp raises to 1, the lowest the file takes.
  const uint64_t units = tree.unified ? (weight * file.unset + kNiceZeroWeight / 2) / kNiceZeroWeight : weight;
  return std::clamp(units, file.lowest, file.highest);
}

uint32_t onNiceScale(const CgroupTree &tree, uint64_t units) {
  if (!tree.unified) return static_cast<uint32_t>(units);
  const uint64_t unset = weightFileOf(tree).unset;
  // The way back is rounded too, so a weight need not return exactly: 335 is stored as 33 on v2
  // and reads as (33792 + 50) / 100 = 338.
  return static_cast<uint32_t>((units * kNiceZeroWeight + unset / 2) / unset);
}

bool readUnits(const std::string &folder, const WeightFile &file, uint64_t &units) {
  const Result<std::string> text = readFile(AT_FDCWD, joinPath(folder, file.name).c_str());
  if (!text) {
    errno = text.error();
    return false;
  }
  units = strtoull(text->c_str(), nullptr, 10);
  return true;
}

bool writeUnits(const std::string &folder, const WeightFile &file, uint64_t units) {
  return writeKernelFile(joinPath(folder, file.name), std::to_string(units));
}

bool isFolder(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A cgroup that is already gone (ENOENT) has no weight to put back, so the release is still tried.
int handBack(const CgroupTree &tree, const std::string &own) {
  const WeightFile file = weightFileOf(tree);
  // On v2 the cgroup may still carry memory limits: the weight goes, and it stays while they do.
  if (tree.unified && !writeUnits(tree.folderOf(own), file, file.unset) && errno != ENOENT) return -1;
  return releaseUnlessInUse(tree, own) < 0 ? -1 : 0;
}

}  // namespace

int setWeightIn(const CgroupTree &tree, const ProcessIdentity &identity, uint32_t weight) {
  const std::string own = tree.ourCgroupFor(identity);
  const bool handingBack = weight == 0;
  // Nothing of ours to hand back: the top stays as it is, and an unchanged pass writes nothing.
  if (handingBack && !isFolder(tree.folderOf(own))) return 0;
  const WeightFile file = weightFileOf(tree);
  const int result = handingBack ? handBack(tree, own) : settleInOwnCgroup(tree, identity, [&](const std::string &folder) {
    return writeUnits(folder, file, inFileUnits(tree, weight));
  });
  if (result != 0) return -1;
  // A failure here returns -1 although the process's own weight is already in place.
  return weighTopAsItsCgroups(tree) ? 0 : -1;
}

int readWeightIn(const CgroupTree &tree, pid_t pid, uint32_t &weight) {
  std::string current;
  if (cgroupOfProcess(tree, pid, current) != 0) return -1;
  weight = 0;
  uint64_t units = 0;
  // A weight file that cannot be read leaves the weight at 0, and the call still succeeds.
  if (tree.isOurs(current) && readUnits(tree.folderOf(current), weightFileOf(tree), units)) {
    weight = onNiceScale(tree, units);
  }
  return 0;
}

bool weighTopAsItsCgroups(const CgroupTree &tree) {
  const std::string top = tree.folderOf(tree.top);
  if (!isFolder(top)) return true;
  const WeightFile file = weightFileOf(tree);
  uint64_t sum = 0;
  bool any = false;
  for (const auto &[cgroup, madeFor] : cgroupsOfOurs(tree)) {
    uint64_t units = 0;
    // A cgroup can vanish between the listing and this read; it then no longer counts towards the
    // sum.
    if (!readUnits(tree.folderOf(cgroup), file, units)) continue;
    sum += units;
    any = true;
  }
  // On v2, cgroups at 100 and 33 give the top 133, and a sum beyond 10000 stays at 10000. `any` is
  // what tells an empty tree, which gets the default.
  return writeUnits(top, file, std::clamp(any ? sum : file.unset, file.lowest, file.highest));
}

}  // namespace memorystatus_linux
