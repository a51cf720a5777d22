/*
 * Indexes processes twice, by pid and by name or identifier, so that looking up a target visits
 * only the pids that carry that key. Records enter through put and leave through forget, which
 * keep both maps in step. Lookups check each candidate against the live process and correct the
 * table as they go, so even find may change it. Nothing here locks, so calls must not overlap.
 */
#include "process_table.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "libproc.h"
#include "target_eligibility.h"

namespace {

// Below this many records the table is never pruned: small machines never pay for it.
constexpr size_t kLeastPruneSize = 1024;

}  // namespace

ProcessTable ProcessTable::scanned(const TrustedUsers &users) {
  ProcessTable table(users);
  table.pruneAt_ = SIZE_MAX;  // a scan lists only running processes
  scanProcesses(users, [&table](int32_t pid, ProcessRecord &&record) { table.put(pid, std::move(record)); });
  // 300 scanned processes give a first prune at 1024 records, 800 give 1600.
  table.pruneAt_ = std::max(kLeastPruneSize, 2 * table.size());
  return table;
}

// The pointer holds until this pid's record is replaced or dropped; a rehash of the map does not
// move it.
const ProcessRecord *ProcessTable::learn(int32_t pid) {
  std::optional<ProcessRecord> record = readProcessRecord(pid, users_);
  if (!record) {
    forget(pid);
    return nullptr;
  }
  return put(pid, std::move(*record));
}

void ProcessTable::forget(int32_t pid) {
  const auto found = processes_.find(pid);
  if (found == processes_.end()) return;
  unlist(found->second.name, pid);
  // Does nothing when the identifier is empty (list skips those) or equals the name, already taken
  // out above.
  unlist(found->second.identifier, pid);
  processes_.erase(found);
}

std::vector<int32_t> ProcessTable::findAll(const std::string &target, size_t most) {
  std::vector<int32_t> found;
  const auto carriers = carriers_.find(target);
  if (carriers == carriers_.end()) return found;
  // Copied: looking at a candidate may correct the table.
  const std::vector<int32_t> pids = carriers->second;
  for (const int32_t pid : pids) {
    if (found.size() == most) break;
    const auto known = processes_.find(pid);
    if (known == processes_.end()) continue;  // found gone meanwhile
    const uint64_t started = known->second.started;
    const std::optional<proc_bsdinfo> info = liveProcessInfo(pid);
    // Gone, a zombie or exiting: it never runs as anything again.
    if (!info) {
      forget(pid);
      continue;
    }
    if (startTimeOf(*info) != started) {
      // Another process under the same pid, unheard of: what it is now is read afresh.
      const ProcessRecord *now = learn(pid);
      // The trust check below judges `info`, so the fresh record must describe that same process
      // and still carry the target's name or identifier.
      if (now == nullptr || now->started != startTimeOf(*info) || (now->name != target && now->identifier != target)) {
        continue;
      }
    }
    if (isRunByTrustedUsers(*info, users_)) found.push_back(pid);
  }
  return found;
}

int32_t ProcessTable::find(const std::string &target) {
  const std::vector<int32_t> first = findAll(target, 1);
  return first.empty() ? 0 : first.front();
}

const ProcessRecord *ProcessTable::put(int32_t pid, ProcessRecord &&record) {
  // Pruning comes before the insertion: done later, it could drop the new record and leave `kept`
  // dangling.
  pruneWhenGrown();
  forget(pid);
  const ProcessRecord &kept = processes_.emplace(pid, std::move(record)).first->second;
  list(kept.name, pid);
  // Listing an equal identifier too would put the pid twice under one key, and findAll would
  // return it twice.
  if (kept.identifier != kept.name) list(kept.identifier, pid);
  return &kept;
}

void ProcessTable::list(const std::string &key, int32_t pid) {
  if (key.empty()) return;
  std::vector<int32_t> &pids = carriers_[key];
  pids.insert(std::upper_bound(pids.begin(), pids.end(), pid, listedBefore), pid);
}

void ProcessTable::unlist(const std::string &key, int32_t pid) {
  const auto carriers = carriers_.find(key);
  if (carriers == carriers_.end()) return;
  std::erase(carriers->second, pid);
  if (carriers->second.empty()) carriers_.erase(carriers);
}

void ProcessTable::pruneWhenGrown() {
  if (processes_.size() < pruneAt_) return;
  // Collected first, because forget erases from the map this loop walks. A pid taken over by
  // another process counts as gone too.
  std::vector<int32_t> gone;
  for (const auto &[pid, record] : processes_) {
    uint64_t tvsec = 0;
    uint64_t tvusec = 0;
    if (proc_pidstarttime(pid, &tvsec, &tvusec) != 0 || startTimeOf(tvsec, tvusec) != record.started) gone.push_back(pid);
  }
  for (const int32_t pid : gone) forget(pid);
  pruneAt_ = std::max(kLeastPruneSize, 2 * processes_.size());
}
