// The calls the backend makes to systemd's manager on the system bus, over sd-bus: one
// connection, opened on first use and again once it broke. Callers hold the lock of
// systemd_units.h (an sd-bus connection serves one thread at a time).
// Each call returns 0, or -1 with errno; when the bus or systemd answered with an error, its name
// (e.g. "org.freedesktop.systemd1.NoSuchUnit") is kept for the calling thread until its next
// call (busErrorName).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace memorystatus_linux {

inline constexpr uint64_t kUnsetUnitValue = UINT64_MAX;  // "infinity" for memory, "not set" for the weight

// The settings of a unit that the backend changes.
struct UnitSettings {
  uint64_t memoryMax = kUnsetUnitValue;   // bytes
  uint64_t memoryHigh = kUnsetUnitValue;  // bytes
  uint64_t cpuWeight = kUnsetUnitValue;   // 1..10000, 100 is the default
  std::string managedOOMPreference = "none";
  bool operator==(const UnitSettings &) const = default;
};

// The unit that holds `pid` (GetUnitByPID).
int unitOfProcess(pid_t pid, std::string &unit);
// Every process in the unit's cgroup (GetUnitProcesses).
int processesOfUnit(const std::string &unit, std::vector<pid_t> &pids);
// A service's main process; 0 for other units.
int mainProcessOf(const std::string &unit, pid_t &pid);
// The unit's settings and its cgroup as /proc/PID/cgroup names it ("" while it has none).
int readUnitSettings(const std::string &unit, UnitSettings &settings, std::string &controlGroup);
// SetUnitProperties, for this boot only (runtime).
int writeUnitSettings(const std::string &unit, const UnitSettings &settings);
// StartTransientUnit of a scope holding `pids` (the first names it), in `slice`, with the
// settings; stopped with `partOf` when that is not "". Returns once systemd took the call; the
// move itself follows its job.
int startScope(const std::string &scope, const std::string &slice, const std::vector<pid_t> &pids,
               const std::string &partOf, const UnitSettings &settings);
// AttachProcessesToUnit: systemd moves only into units delegated to their processes.
int attachToUnit(const std::string &unit, pid_t pid);
// Whether systemd has the unit loaded (GetUnit).
int unitExists(const std::string &unit, bool &exists);

// The name of the bus error of this thread's last failed call; "" when it failed with errno alone.
const std::string &busErrorName();
// Sets the name kept for this thread: "" when a call fails before it reaches the bus, the name of
// an earlier failure when later calls must not hide it.
void setBusErrorName(const std::string &name);

}  // namespace memorystatus_linux
