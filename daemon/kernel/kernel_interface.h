// The daemon's one way to the kernel's memory standing of a process: one operation per kernel
// request, plus the two functions that read a priority back and judge it, the start time that
// tells one process from a later one under its pid, the CPU weight, and the homes of the memory
// and cpu cgroups of ours, and under systemd the units that carry them.
// Keeps no state, never retries; results are the kernel's (0, or -1 with errno; a zeroed record
// when a read fails).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "darwin_priority.h"
#include "memorystatus.h"

inline constexpr int32_t kUnknownJetsam = -999;

int setPriorityProperties(int32_t pid, int32_t priority, uint32_t flags);
int setMemlimitProperties(int32_t pid, const memorystatus_memlimit_properties_t &limits);
memorystatus_memlimit_properties_t getMemlimitProperties(int32_t pid);
int setElevatedInactiveJetsamPriority(int32_t pid, bool enable);
int setProcessIsManaged(int32_t pid, bool managed);
int getProcessIsManaged(int32_t pid);
int setProcessIsFreezable(int32_t pid, bool freezable);

// The band the kernel's priority list gives for `pid` now, or kUnknownJetsam.
int32_t getActualJetsam(int32_t pid);
// Reads the band back after a set and logs the two verdict lines.
void verifyJetsamPriority(int32_t pid, int32_t setResult, int32_t expectedPriority);

// The start time of the process `pid` now; none when there is no such process. The same pid with
// the same start time is the same process.
std::optional<uint64_t> processStartTime(int32_t pid);

// The memory cgroup that the cgroup of ours holding `pid` came from; none when `pid` is in no
// cgroup of ours (or the layer cannot tell).
std::optional<std::string> memoryCgroupHome(int32_t pid);
// Where a limit set now would record the home of `pid`; none when it cannot be told.
std::optional<std::string> memoryCgroupOrigin(int32_t pid);
// After a restart: where the cgroup of ours made for the process (pid and start time) came from,
// as memoryCgroupHome or memoryCgroupOrigin said; the process may be gone since.
int adoptMemoryCgroupHome(int32_t pid, uint64_t startTime, const std::string &home);
// Cgroups of ours whose process is gone, in the memory and the cpu hierarchy: the children still in
// them go home, the cgroups go; under systemd, the units of gone processes are handed back. -1 with
// errno when one could not be released.
int releaseGoneCgroups();

// The kernel's weight for a nice value (nice 0 is 1024), which a nice value needs on Linux to count
// against processes of other sessions.
uint32_t cpuWeightOfNice(int nice);
// `weight` for `pid` in a cgroup of ours; 0 hands it back.
int setCpuWeight(int32_t pid, uint32_t weight);
// The weight the kernel holds for `pid`; 0 when none of ours (or the read fails).
uint32_t getCpuWeight(int32_t pid);
// As the memory cgroup homes above, for the cpu hierarchy.
std::optional<std::string> cpuCgroupHome(int32_t pid);
std::optional<std::string> cpuCgroupOrigin(int32_t pid);
int adoptCpuCgroupHome(int32_t pid, uint64_t startTime, const std::string &home);

// `pid` shares the limits and the weight of ours that `leader` has (one app's processes): in its
// cgroups of ours, or under systemd its unit (memorystatus_join_process).
int joinProcess(int32_t pid, int32_t leader);

// Whether systemd runs the machine, and so holds the limits and weights instead of cgroups of ours.
bool systemdRuns();
// The name of the bus error behind this thread's last failed call; none when it was an errno alone.
std::optional<std::string> lastBusError();
// After a failed call: "<what> -> [失败] systemd:<name>" when the bus refused it; nothing otherwise.
void logBusRefusal(const char *what);
// What handing a process back under systemd needs (see memorystatus_unit_record_t).
struct SystemdUnitRecord {
  std::string unit;
  std::string home;
  bool scopeOfOurs = false;
  uint64_t formerMemoryMax = UINT64_MAX;
  uint64_t formerMemoryHigh = UINT64_MAX;
  uint64_t formerCpuWeight = UINT64_MAX;
  std::string formerManagedOOMPreference;
  bool operator==(const SystemdUnitRecord &) const = default;
};
// The record of `pid` while a unit carries settings of ours for it; none otherwise.
std::optional<SystemdUnitRecord> systemdUnitRecord(int32_t pid);
// After a restart: the record an earlier run kept for the process (pid and start time).
int adoptSystemdUnitRecord(int32_t pid, uint64_t startTime, const SystemdUnitRecord &record);
