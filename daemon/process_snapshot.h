// Finding targets among the running processes, by process name or by the bundle identifier of
// the .app / .appex folder that directly holds the executable.
//
// One rule everywhere (apply passes, check ticks, the patrol and process events), so that a
// target's pid never flips between them: a target's process is the first process in list order
// (ascending pids) whose name or bundle identifier is the target's and that may be a target at
// all: alive (not a zombie, not exiting) and run by users the daemon trusts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "target_eligibility.h"
#include "trusted_users.h"

// What the daemon knows of one process: its name, its bundle or Linux app identifier ("" when it
// has none or may not be a target) and its start time (startTimeOf).
struct ProcessRecord {
  std::string name;
  std::string identifier;
  uint64_t started = 0;
};

// The process as it is now, from two reads (and its app folder's kept identifier); none once it
// has gone.
std::optional<ProcessRecord> readProcessRecord(int32_t pid, const TrustedUsers &users);

// One scan of every process, each handed over in list order.
void scanProcesses(const TrustedUsers &users, const std::function<void(int32_t, ProcessRecord &&)> &each);

// Whether `pid` has `target` as its process name or bundle identifier and may be a target.
bool runsAsTarget(int32_t pid, const std::string &target, const TrustedUsers &users);

// Whether the process list gives `a` before `b`.
inline bool listedBefore(int32_t a, int32_t b) { return a < b; }

// One scan of every process: its names and bundle identifiers, each with the processes that
// carry it in list order. Whether a process may be a target is asked when a target is looked
// up, and before an app folder's identifier is: only the processes that may be targets have
// theirs. Belongs to one thread.
class ProcessSnapshot {
 public:
  using Entries = std::map<std::string, int32_t, std::less<>>;

  // The target's process as {target, pid}, or end() when none may be taken for it.
  Entries::const_iterator find(const std::string &target) const;
  Entries::const_iterator end() const { return chosen_.end(); }
  // Every process that may be taken for the target, in list order; empty when none.
  std::vector<int32_t> findAll(const std::string &target) const;
  // How many distinct names and identifiers the scan saw.
  size_t size() const { return chains_.size(); }

 private:
  friend ProcessSnapshot buildProcessSnapshot();
  void add(std::string key, int32_t pid);

  struct Chain {
    uint32_t first;
    uint32_t last;
  };
  struct Carrier {
    int32_t pid;
    uint32_t next;  // index of the next carrier of the same key; kNone at the end
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  std::unordered_map<std::string, Chain> chains_;
  std::vector<Carrier> carriers_;
  mutable Entries chosen_;
  TrustedUsers users_;  // as the scan began
};

// One scan of every process; empty when the process list cannot be read.
ProcessSnapshot buildProcessSnapshot();

// One scan that stops at the target's process; 0 when there is none.
int32_t getPIDForBundleID(const std::string &target);
