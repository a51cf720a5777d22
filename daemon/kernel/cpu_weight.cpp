// The CPU weight that makes a nice value count against the whole machine, and where a weighted
// process came from in the cpu hierarchy, so that a daemon started again can still send it home.
#include <algorithm>
#include <climits>
#include <iterator>

#include "kernel_interface.h"

namespace {

// The kernel's weight of each nice value, -20 to 19 (sched_prio_to_weight): each step is about
// 1.25 times the next, so one nice step is about 10 % of CPU time against a neighbour.
constexpr uint32_t kWeightOfNice[] = {88761, 71755, 56483, 46273, 36291, 29154, 23254, 18705, 14949, 11916,
                                      9548,  7620,  6100,  4904,  3906,  3121,  2501,  1991,  1586,  1277,
                                      1024,  820,   655,   526,   423,   335,   272,   215,   172,   137,
                                      110,   87,    70,    56,    45,    36,    29,    23,    18,    15};
static_assert(std::size(kWeightOfNice) == 40);

}  // namespace

uint32_t cpuWeightOfNice(int nice) { return kWeightOfNice[std::clamp(nice, -20, 19) + 20]; }

int setCpuWeight(int32_t pid, uint32_t weight) { return memorystatus_set_cpu_weight(pid, weight); }

uint32_t getCpuWeight(int32_t pid) {
  uint32_t weight = 0;
  // Not examined: a failed read leaves 0, as for no weight of ours.
  memorystatus_get_cpu_weight(pid, &weight);
  return weight;
}

std::optional<std::string> cpuCgroupHome(int32_t pid) {
  char home[PATH_MAX];
  if (memorystatus_cpu_cgroup_home(pid, home, sizeof home) != 0) return std::nullopt;
  return std::string(home);
}

std::optional<std::string> cpuCgroupOrigin(int32_t pid) {
  char origin[PATH_MAX];
  if (memorystatus_cpu_cgroup_origin(pid, origin, sizeof origin) != 0) return std::nullopt;
  return std::string(origin);
}

int adoptCpuCgroupHome(int32_t pid, uint64_t startTime, const std::string &home) {
  return memorystatus_adopt_cpu_cgroup_home(pid, startTime, home.c_str());
}
