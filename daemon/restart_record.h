// What the daemon has applied and not handed back yet: each process it changed (pid and start
// time), the target it was changed for, and the memory cgroup it came from. Kept in a private file
// in the Preferences folder, so that a daemon started after a crash or a kill hands back what an
// earlier run left behind. A pass writes it once, when it ends: a daemon killed during a pass may
// miss what that pass applied to processes new to it. Safe from any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

inline constexpr const char *kRestartRecordFileName = "com.qel.vantrell.applied.plist";
// Only root and the folder's owner may read or change what steers the daemon at its start.
inline constexpr unsigned kRestartRecordMode = 0600;

struct AppliedProcess {
  int32_t pid = 0;
  uint64_t startTime = 0;
  std::string target;
  // The memory cgroup the process came from, as the memory layer names it; "" when none is known.
  std::string home;
  bool operator==(const AppliedProcess &) const = default;
};

// After settings were applied to `pid` for `target`. A process that is already gone is not kept.
void rememberApplied(const std::string &target, int32_t pid, const std::string &home);
// The process is no longer ours to hand back.
void forgetApplied(int32_t pid);
// Drops the target's processes that no longer run and returns those kept, which still run. When a
// dropped one sat in a cgroup of ours, what it left there (children it started while limited)
// goes home and the cgroup is removed.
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
// temporary files of the record that a killed daemon left behind are removed.
void loadRestartRecord();

// Tests only: forget the table, as at a fresh start before the file is read.
void resetRestartRecordForTesting();
