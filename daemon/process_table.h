// The machine's processes as process events keep them: built from one scan, then told of every
// start and rename and of the exits the daemon hears. A target is found in it by the rule of a
// scan (process_snapshot.h), each candidate checked against the process that runs under its pid
// now, with the read that tells whether it may be a target at all: an exit the daemon did not
// hear, or a pid taken over by a process that only forked, is found out at that look. So a
// lookup costs what the target's own processes cost, however many others run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "process_snapshot.h"
#include "trusted_users.h"

class ProcessTable {
 public:
  // One scan of every process, with the users trusted now.
  static ProcessTable scanned(const TrustedUsers &users);

  // What `pid` is now, after a start or a rename; forgotten when it has gone. Null when it has.
  const ProcessRecord *learn(int32_t pid);
  // After its exit.
  void forget(int32_t pid);
  bool knows(int32_t pid) const { return processes_.count(pid) != 0; }
  // The start of the process it knows under `pid`; 0 for none.
  uint64_t startedOf(int32_t pid) const {
    const auto known = processes_.find(pid);
    return known == processes_.end() ? 0 : known->second.started;
  }

  // The target's process by the lookup rule; 0 when none may be taken for it.
  int32_t find(const std::string &target);
  // Up to `most` of the processes that may be taken for it, in list order (the first is find's);
  // empty when there is none.
  std::vector<int32_t> findAll(const std::string &target, size_t most = SIZE_MAX);

  // The users trusted when the table was built: the identifiers it holds were read for them.
  const TrustedUsers &users() const { return users_; }
  size_t size() const { return processes_.size(); }

 private:
  explicit ProcessTable(const TrustedUsers &users) : users_(users) {}
  const ProcessRecord *put(int32_t pid, ProcessRecord &&record);
  void list(const std::string &key, int32_t pid);
  void unlist(const std::string &key, int32_t pid);
  // Drops the records of processes that are gone, once the table has doubled since the last
  // time: exits of processes that were never targets are not heard.
  void pruneWhenGrown();

  std::unordered_map<int32_t, ProcessRecord> processes_;
  // Every name and identifier, with the pids that carry it in list order (ascending).
  std::unordered_map<std::string, std::vector<int32_t>> carriers_;
  TrustedUsers users_;
  size_t pruneAt_ = 0;
};
