/*
 * Lists the system's processes and finds those that run as a target, by process name or bundle
 * identifier. buildProcessSnapshot indexes one scan under both keys, so that many targets can be
 * looked up in it, while getPIDForBundleID scans afresh for one target and stops at its first
 * match. In both, the first process in list order that passes mayBeTarget wins.
 */
#include "process_snapshot.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "bundle_identifiers.h"
#include "libproc.h"

namespace {

constexpr size_t kNameBufferSize = 256;

struct ProcessList {
  std::unique_ptr<int32_t[]> pids;
  size_t count = 0;
};

// Asks twice, first for the size, then for the pids. A failure on the way leaves the count at 0,
// so callers loop over nothing.
ProcessList readProcessList() {
  ProcessList list;
  const int needed = proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0);
  if (needed < 1) return list;
  // The answer is taken as a number of entries: generous room for processes started meanwhile.
  const size_t entries = size_t(needed) < size_t(INT_MAX) / sizeof(int32_t) ? size_t(needed) : size_t(INT_MAX) / sizeof(int32_t);
  list.pids.reset(new (std::nothrow) int32_t[entries]);
  if (!list.pids) return list;
  // The cap keeps the size within an int: 536870911 entries are 2147483644 bytes. The answer is in
  // bytes too, so 1200 means 300 pids.
  const int filled = proc_listpids(PROC_ALL_PIDS, 0, list.pids.get(), int(entries * sizeof(int32_t)));
  if (filled < int(sizeof(int32_t))) return list;
  list.count = size_t(filled) / sizeof(int32_t);
  return list;
}

}  // namespace

std::optional<ProcessRecord> readProcessRecord(int32_t pid, const TrustedUsers &users) {
  proc_identity identity;
  if (proc_pididentity(pid, &identity) != 0) return std::nullopt;
  return ProcessRecord{identity.name, bundleIdentifierOf(identity, pid, users),
                       startTimeOf(identity.start_tvsec, identity.start_tvusec)};
}

void scanProcesses(const TrustedUsers &users, const std::function<void(int32_t, ProcessRecord &&)> &each) {
  const FullProcessScan scan;
  const ProcessList list = readProcessList();
  for (size_t i = 0; i < list.count; ++i) {
    const int32_t pid = list.pids[i];
    if (pid <= 0) continue;
    if (std::optional<ProcessRecord> record = readProcessRecord(pid, users)) each(pid, std::move(*record));
  }
}

bool runsAsTarget(int32_t pid, const std::string &target, const TrustedUsers &users) {
  if (!mayBeTarget(pid, users)) return false;
  // Zeroed, so that a name proc_name could not fill in compares as empty.
  char name[kNameBufferSize] = {};
  proc_name(pid, name, sizeof name);
  return target == name || bundleIdentifierOf(pid, users) == target;
}

// Carriers of one key are linked by index in the order added. Pid 40 with name A and identifier B
// takes indexes 0 and 1; pid 50 with name A takes 2, entry 0 then points to 2, and walking A gives
// 40, 50.
void ProcessSnapshot::add(std::string key, int32_t pid) {
  const uint32_t index = uint32_t(carriers_.size());
  const auto [chain, added] = chains_.try_emplace(std::move(key), Chain{index, index});
  if (!added) {
    // A process whose name is also its identifier is listed once.
    if (carriers_[chain->second.last].pid == pid) return;
    carriers_[chain->second.last].next = index;
    chain->second.last = index;
  }
  carriers_.push_back({pid, kNone});
}

// A hit is remembered and returned later without asking mayBeTarget again; a miss is not, so its
// chain is walked each time.
ProcessSnapshot::Entries::const_iterator ProcessSnapshot::find(const std::string &target) const {
  const auto chosen = chosen_.find(target);
  if (chosen != chosen_.end()) return chosen;
  const auto chain = chains_.find(target);
  if (chain == chains_.end()) return end();
  for (uint32_t index = chain->second.first; index != kNone; index = carriers_[index].next) {
    if (mayBeTarget(carriers_[index].pid, users_)) return chosen_.emplace(target, carriers_[index].pid).first;
  }
  return end();
}

std::vector<int32_t> ProcessSnapshot::findAll(const std::string &target) const {
  std::vector<int32_t> pids;
  const auto chain = chains_.find(target);
  if (chain == chains_.end()) return pids;
  for (uint32_t index = chain->second.first; index != kNone; index = carriers_[index].next) {
    if (mayBeTarget(carriers_[index].pid, users_)) pids.push_back(carriers_[index].pid);
  }
  return pids;
}

ProcessSnapshot buildProcessSnapshot() {
  ProcessSnapshot snapshot;
  // Kept in the snapshot, so that later lookups judge processes by the same users their
  // identifiers were read for.
  snapshot.users_ = trustedUsers();
  scanProcesses(snapshot.users_, [&snapshot](int32_t pid, ProcessRecord &&record) {
    if (!record.name.empty()) snapshot.add(std::move(record.name), pid);
    if (!record.identifier.empty()) snapshot.add(std::move(record.identifier), pid);
  });
  return snapshot;
}

int32_t getPIDForBundleID(const std::string &target) {
  const ProcessList list = readProcessList();
  const TrustedUsers users = trustedUsers();
  for (size_t i = 0; i < list.count; ++i) {
    const int32_t pid = list.pids[i];
    // 0 is the answer for no process, so it must not come from the list.
    if (pid <= 0) continue;
    const std::optional<ProcessRecord> record = readProcessRecord(pid, users);
    if (!record || (record->name != target && record->identifier != target)) continue;
    if (mayBeTarget(pid, users)) return pid;
  }
  return 0;
}
