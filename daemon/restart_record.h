// What the daemon has applied and not handed back yet: each process it changed (pid and start
// time), the target it was changed for, and the memory and cpu cgroups it came from. Kept in a file of the
// daemon's private folder (see run_folder.h), never in the Preferences folder: a daemon started
// after a crash or a kill hands back what an earlier run left behind, so what it reads there must
// be what it wrote itself. A process is kept before it is changed, once per pass for all its
// targets, so a daemon killed in the middle of a pass still finds it. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kernel_interface.h"

inline constexpr const char *kRestartRecordFileName = "com.qel.vantrell.applied.plist";
// Only the daemon's own user may read or change what steers it at its start.
inline constexpr unsigned kRestartRecordMode = 0600;

struct AppliedProcess {
  int32_t pid = 0;
  uint64_t startTime = 0;
  std::string target;
  // The memory cgroup the process came from, as the memory layer names it; "" when none is known.
  std::string home;
  // The same in the cpu hierarchy, for a process given a CPU weight.
  std::string cpuHome;
  // Under systemd: the unit that carries its settings, and what handing it back restores.
  std::optional<SystemdUnitRecord> unit = std::nullopt;
  bool operator==(const AppliedProcess &) const = default;
};

// The record's table (the daemon owns one).
struct RestartRecord {
  struct Kept {
    AppliedProcess process;
    // Not written to the file: a daemon killed before the restore ran must still find the process.
    bool restoreUnderway = false;
  };
  // One lock around the table change and the write, as for the status file.
  std::mutex lock;
  std::map<int32_t, Kept> table;
  bool unwritten = false;
};

struct ProcessToApply {
  std::string target;
  int32_t pid = 0;
  bool limited = false;  // memory limits are about to be set: the cgroup it would leave is its home
  bool weighted = false;  // a CPU weight is about to be set: the same in the cpu hierarchy
};
// Before settings are applied to these processes: each not kept yet for its target is kept, and
// the file is written and flushed to disk at once (open batches notwithstanding) when anything was
// added. Processes that are already gone are not kept.
void rememberBeforeApplying(const std::vector<ProcessToApply> &processes);
// After settings were applied to `pid` for `target`. A process that is already gone is not kept.
void rememberApplied(const std::string &target, int32_t pid, const std::string &home, const std::string &cpuHome,
                     const std::optional<SystemdUnitRecord> &unit = std::nullopt);
// The process is no longer ours to hand back.
void forgetApplied(int32_t pid);
// Drops the target's processes that no longer run and returns those kept, which still run. When a
// dropped one sat in a cgroup of ours (memory or cpu), what it left there (children it started while limited)
// goes home and the cgroup is removed; a unit that carried its settings is handed back.
std::vector<AppliedProcess> forgetGoneProcessesOf(const std::string &target);
// The processes kept for `target`.
std::vector<AppliedProcess> appliedProcessesOf(const std::string &target);
// Every target with a process kept that no restore is under way for.
std::set<std::string> targetsWithAppliedProcesses();
// A restore of the target's processes is under way (handed to the worker queue), or no longer:
// a restore skipped because the target came back.
void setRestoreUnderway(const std::string &target, bool underway);
// Whether the kept process still runs as that very process (its pid not handed to another).
bool stillRuns(const AppliedProcess &process);

// While one lives, changes on this thread only change the table; when the outermost ends, the
// file is written once if the table changed since the last write that succeeded.
class RestartRecordBatch {
 public:
  RestartRecordBatch();
  ~RestartRecordBatch();
  RestartRecordBatch(const RestartRecordBatch &) = delete;
  RestartRecordBatch &operator=(const RestartRecordBatch &) = delete;
};

// At start: the table becomes what the file holds (entries that cannot be read are skipped), and
// temporary files of the record that a killed daemon left behind are removed. A record in the
// Preferences folder, where earlier versions kept it, is not read and is removed.
void loadRestartRecord();
