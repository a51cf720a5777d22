#include "systemd_units.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "file_read.h"
#include "kernel_file.h"
#include "recorded_state.h"

namespace memorystatus_linux {

using namespace linux_util;

namespace {

constexpr uint64_t kBytesPerMB = 1024 * 1024;
constexpr uint64_t kNiceZeroWeight = 1024;
constexpr uint64_t kUnitDefaultWeight = 100;
// systemd moves the process when the scope's start job runs, just after it answered.
constexpr int kMoveChecks = 1000;
constexpr long kMoveCheckNanoseconds = 2'000'000;

struct Entry {
  UnitPlacement placement;
  std::string cgroup;  // where the process sits while it is in that unit
  UnitRequest request;
  int generation = 0;  // scopes made for the same process, in turn
};

using Key = std::pair<pid_t, uint64_t>;

std::mutex unitsMutex;
std::map<Key, Entry> &placements() {
  static std::map<Key, Entry> table;
  return table;
}

Key keyOf(const ProcessIdentity &identity) { return {identity.pid, identity.startTime}; }

// The processes that share a placed process's unit (the other processes of its app), by the
// placed process.
std::map<Key, std::vector<ProcessIdentity>> &groups() {
  static std::map<Key, std::vector<ProcessIdentity>> table;
  return table;
}

// The process and those of its group that still run, in that order.
std::vector<pid_t> groupOf(const ProcessIdentity &identity) {
  std::vector<pid_t> pids{identity.pid};
  const auto group = groups().find(keyOf(identity));
  if (group == groups().end()) return pids;
  std::erase_if(group->second, [](const ProcessIdentity &member) { return !isRunning(member); });
  for (const ProcessIdentity &member : group->second) pids.push_back(member.pid);
  return pids;
}

bool endsWith(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

uint64_t bytesOf(int32_t megabytes) {
  return megabytes > 0 ? static_cast<uint64_t>(megabytes) * kBytesPerMB : kUnsetUnitValue;
}

// What the unit holds while the request stands: each part asked for, the rest as it was before
// (a unit of its own) or none (a scope of ours).
UnitSettings settingsFor(const Entry &entry) {
  UnitSettings settings = entry.placement.scopeOfOurs ? UnitSettings{} : entry.placement.former;
  const UnitRequest &request = entry.request;
  if (request.activeMB > 0) settings.memoryMax = bytesOf(request.activeMB);
  if (request.inactiveMB > 0) settings.memoryHigh = bytesOf(request.inactiveMB);
  if (request.weight != 0) settings.cpuWeight = unitWeightOf(request.weight);
  if (request.omitFromOOM) settings.managedOOMPreference = "omit";
  return settings;
}

// After a restart: what differs from the unit's own values is ours.
UnitRequest requestFrom(const UnitSettings &now, const UnitPlacement &placement) {
  const UnitSettings base = placement.scopeOfOurs ? UnitSettings{} : placement.former;
  UnitRequest request;
  if (now.memoryMax != base.memoryMax) request.activeMB = unitMegabytesOf(now.memoryMax);
  if (now.memoryHigh != base.memoryHigh) request.inactiveMB = unitMegabytesOf(now.memoryHigh);
  if (now.cpuWeight != base.cpuWeight && now.cpuWeight != kUnsetUnitValue) request.weight = niceScaleWeightOf(now.cpuWeight);
  request.omitFromOOM = now.managedOOMPreference == "omit" && base.managedOOMPreference != "omit";
  return request;
}

std::string scopeName(const ProcessIdentity &identity, int generation) {
  std::string name = "vantrell-" + std::to_string(identity.pid) + "-" + std::to_string(identity.startTime);
  if (generation > 0) name += "-" + std::to_string(generation);
  return name + ".scope";
}

bool isIn(pid_t pid, const std::string &cgroup) {
  std::string now;
  return !cgroup.empty() && systemdCgroupOf(pid, now) == 0 && now == cgroup;
}

bool waitUntilIn(pid_t pid, const std::string &cgroup) {
  const timespec pause{0, kMoveCheckNanoseconds};
  for (int check = 0; check < kMoveChecks; ++check) {
    if (isIn(pid, cgroup)) return true;
    nanosleep(&pause, nullptr);
  }
  return false;
}

// A service whose main process it is, or a scope, holding the process and its group and nothing
// else.
int isWholeOf(const std::string &unit, std::vector<pid_t> group, bool &whole) {
  whole = false;
  const pid_t pid = group.front();
  const bool service = endsWith(unit, ".service");
  if (!service && !endsWith(unit, ".scope")) return 0;
  std::vector<pid_t> members;
  if (processesOfUnit(unit, members) != 0) return -1;
  std::sort(members.begin(), members.end());
  std::sort(group.begin(), group.end());
  if (members != group) return 0;
  pid_t main = 0;
  if (service && mainProcessOf(unit, main) != 0) return -1;
  whole = !service || main == pid;
  return 0;
}

// The unit a process placed in a scope of ours belongs back to: the unit it came from (a slice
// is no unit of its own, and holds it anyway).
std::string homeFor(const std::string &unit) { return endsWith(unit, ".slice") ? std::string() : unit; }

int place(const ProcessIdentity &identity, const UnitRequest &request, const Entry *previous) {
  std::string unit;
  bool whole = false;
  const std::vector<pid_t> group = groupOf(identity);
  if (unitOfProcess(identity.pid, unit) != 0 || isWholeOf(unit, group, whole) != 0) return -1;
  Entry entry;
  entry.request = request;
  if (whole) {
    entry.placement.unit = unit;
    if (readUnitSettings(unit, entry.placement.former, entry.cgroup) != 0) return -1;
    if (writeUnitSettings(unit, settingsFor(entry)) != 0) return -1;
  } else {
    // A unit shared with other processes keeps its own settings; the OOM preference alone moves
    // nothing.
    if (!request.movesProcess()) return 0;
    if (previous != nullptr) {
      entry.generation = previous->generation + 1;
      entry.placement.home = previous->placement.scopeOfOurs ? previous->placement.home : previous->placement.unit;
    } else {
      entry.placement.home = homeFor(unit);
    }
    entry.placement.unit = scopeName(identity, entry.generation);
    entry.placement.scopeOfOurs = true;
    entry.cgroup = std::string("/") + kOurSlice + "/" + entry.placement.unit;
    if (startScope(entry.placement.unit, kOurSlice, group, entry.placement.home, settingsFor(entry)) != 0) {
      return -1;
    }
    if (!waitUntilIn(identity.pid, entry.cgroup)) {
      errno = ETIMEDOUT;
      return -1;
    }
  }
  placements()[keyOf(identity)] = std::move(entry);
  return 0;
}

// Keeps the first failure's errno and bus error name while later steps run.
struct FirstFailure {
  int error = 0;
  std::string name;
  void note(int result) {
    if (result == 0 || error != 0) return;
    error = errno;
    name = busErrorName();
  }
  int result() const {
    if (error == 0) return 0;
    errno = error;
    setBusErrorName(name);
    return -1;
  }
};

// The process sits in its unit: a unit of its own gets its former values, the processes in a scope
// of ours (it and its group) go back to the unit they came from while that exists, else stay with
// no limits.
int handBack(const Entry &entry, const std::vector<pid_t> &pids) {
  const UnitPlacement &placement = entry.placement;
  if (!placement.scopeOfOurs) return writeUnitSettings(placement.unit, placement.former);
  FirstFailure failure;
  bool homeExists = false;
  if (!placement.home.empty() && unitExists(placement.home, homeExists) == 0 && homeExists) {
    int attached = 0;
    for (const pid_t pid : pids) {
      if (attached == 0 && isIn(pid, entry.cgroup)) attached = attachToUnit(placement.home, pid);
    }
    if (attached == 0) return 0;
    failure.note(attached);
  }
  failure.note(writeUnitSettings(placement.unit, UnitSettings{}));
  return failure.result();
}

// The process was moved out of its unit (or is gone): what stays of ours is the unit's values.
int handBackLeftUnit(const Entry &entry) {
  const UnitPlacement &placement = entry.placement;
  bool exists = false;
  if (unitExists(placement.unit, exists) != 0) return -1;
  if (!exists) return 0;
  return writeUnitSettings(placement.unit, placement.scopeOfOurs ? UnitSettings{} : placement.former);
}

// Placed again from where it is now, still belonging to the unit it first came from; a unit of its
// own gets its former values back first.
int placeAnew(const ProcessIdentity &identity, std::map<Key, Entry>::iterator found) {
  const Entry previous = found->second;
  placements().erase(found);
  if (!previous.placement.scopeOfOurs) writeUnitSettings(previous.placement.unit, previous.placement.former);
  return place(identity, previous.request, &previous);
}

// Moved out by someone else: back into its unit where systemd attaches it there (a delegated
// one), else placed anew from where it is now, still belonging to the unit it first came from.
int putBack(const ProcessIdentity &identity, std::map<Key, Entry>::iterator found) {
  Entry &entry = found->second;
  if (attachToUnit(entry.placement.unit, identity.pid) == 0 && waitUntilIn(identity.pid, entry.cgroup)) {
    return writeUnitSettings(entry.placement.unit, settingsFor(entry));
  }
  return placeAnew(identity, found);
}

}  // namespace

int changeUnitRequest(const ProcessIdentity &identity, const std::function<void(UnitRequest &)> &change) {
  std::lock_guard lock(unitsMutex);
  setBusErrorName("");
  auto found = placements().find(keyOf(identity));
  UnitRequest request;
  if (found != placements().end()) {
    request = found->second.request;
  } else {
    request.omitFromOOM = !recordedStateOf(identity).managed;
  }
  change(request);
  if (found == placements().end()) return request.any() ? place(identity, request, nullptr) : 0;
  const bool inPlace = isIn(identity.pid, found->second.cgroup);
  if (!request.any()) {
    const Entry entry = found->second;
    const std::vector<pid_t> group = groupOf(identity);
    placements().erase(found);
    groups().erase(keyOf(identity));
    return inPlace ? handBack(entry, group) : handBackLeftUnit(entry);
  }
  found->second.request = request;
  if (inPlace) return writeUnitSettings(found->second.placement.unit, settingsFor(found->second));
  return putBack(identity, found);
}

int joinPlacement(const ProcessIdentity &member, const ProcessIdentity &placed) {
  std::lock_guard lock(unitsMutex);
  setBusErrorName("");
  std::vector<ProcessIdentity> &group = groups()[keyOf(placed)];
  if (std::find(group.begin(), group.end(), member) == group.end()) group.push_back(member);
  const auto found = placements().find(keyOf(placed));
  // Not placed yet: it is placed with its group.
  if (found == placements().end() || isIn(member.pid, found->second.cgroup)) return 0;
  if (attachToUnit(found->second.placement.unit, member.pid) == 0 && waitUntilIn(member.pid, found->second.cgroup)) {
    return 0;
  }
  // systemd moves processes only into delegated units: the group gets a scope of ours anew.
  return placeAnew(placed, found);
}

int readPlacedSettings(const ProcessIdentity &identity, UnitSettings &settings, bool &placed) {
  std::lock_guard lock(unitsMutex);
  setBusErrorName("");
  placed = false;
  settings = UnitSettings{};
  const auto found = placements().find(keyOf(identity));
  if (found == placements().end() || !isIn(identity.pid, found->second.cgroup)) return 0;
  std::string cgroup;
  if (readUnitSettings(found->second.placement.unit, settings, cgroup) != 0) return -1;
  placed = true;
  return 0;
}

int placementOf(const ProcessIdentity &identity, UnitPlacement &placement) {
  std::lock_guard lock(unitsMutex);
  const auto found = placements().find(keyOf(identity));
  if (found == placements().end()) {
    errno = ENOENT;
    return -1;
  }
  placement = found->second.placement;
  return 0;
}

int adoptPlacement(const ProcessIdentity &identity, const UnitPlacement &placement) {
  std::lock_guard lock(unitsMutex);
  setBusErrorName("");
  Entry entry;
  entry.placement = placement;
  UnitSettings now;
  if (readUnitSettings(placement.unit, now, entry.cgroup) != 0) return -1;
  entry.request = requestFrom(now, placement);
  placements()[keyOf(identity)] = std::move(entry);
  return 0;
}

namespace {

template <typename Choose>
int releaseChosen(Choose choose) {
  std::lock_guard lock(unitsMutex);
  setBusErrorName("");
  FirstFailure failure;
  for (auto entry = placements().begin(); entry != placements().end();) {
    const ProcessIdentity identity{entry->first.first, entry->first.second};
    const bool running = isRunning(identity);
    if (!choose(running)) {
      ++entry;
      continue;
    }
    const bool inPlace = running && isIn(identity.pid, entry->second.cgroup);
    failure.note(inPlace ? handBack(entry->second, groupOf(identity)) : handBackLeftUnit(entry->second));
    groups().erase(entry->first);
    entry = placements().erase(entry);
  }
  return failure.result();
}

}  // namespace

int releaseGonePlacements() {
  return releaseChosen([](bool running) { return !running; });
}

int releaseAllPlacements() {
  return releaseChosen([](bool) { return true; });
}

std::map<pid_t, int32_t> placedActiveLimits() {
  std::lock_guard lock(unitsMutex);
  std::map<pid_t, int32_t> limits;
  for (const auto &[key, entry] : placements()) {
    UnitSettings settings;
    std::string cgroup;
    if (isIn(key.first, entry.cgroup) && readUnitSettings(entry.placement.unit, settings, cgroup) == 0) {
      limits[key.first] = unitMegabytesOf(settings.memoryMax);
    }
  }
  return limits;
}

int32_t unitMegabytesOf(uint64_t bytes) {
  return bytes == kUnsetUnitValue ? 0 : static_cast<int32_t>(std::min<uint64_t>(bytes / kBytesPerMB, INT32_MAX));
}

uint64_t unitWeightOf(uint32_t weight) {
  return std::clamp<uint64_t>((weight * kUnitDefaultWeight + kNiceZeroWeight / 2) / kNiceZeroWeight, 1, 10000);
}

uint32_t niceScaleWeightOf(uint64_t unitWeight) {
  if (unitWeight == kUnsetUnitValue) return kNiceZeroWeight;
  return static_cast<uint32_t>((unitWeight * kNiceZeroWeight + kUnitDefaultWeight / 2) / kUnitDefaultWeight);
}

int systemdCgroupOf(pid_t pid, std::string &path) {
  const Result<std::string> text = readFile(AT_FDCWD, (procDir(pid) + "/cgroup").c_str());
  if (!text) {
    errno = ESRCH;
    return -1;
  }
  std::istringstream lines(*text);
  std::string unified;
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (controllers == "name=systemd") {
      path = line.substr(second + 1);
      return 0;
    }
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      unified = line.substr(second + 1);
      found = true;
    }
  }
  if (!found) {
    errno = ENOENT;
    return -1;
  }
  path = unified;
  return 0;
}

}  // namespace memorystatus_linux
