#include "recorded_state.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "memorystatus.h"

namespace memorystatus_linux {

namespace {

struct Record {
  uint64_t startTime;
  RecordedState state;
};

// Dead processes' records are dropped once the table grows past this many, and then again each
// time it has doubled since: a pruning reads every record's process, so with many live processes
// it must not run at every new record.
constexpr size_t kPruneThreshold = 256;

std::mutex tableMutex;
size_t pruneAt = kPruneThreshold;
std::unordered_map<pid_t, Record> &table() {
  static std::unordered_map<pid_t, Record> records;
  return records;
}

void pruneDeadRecords() {
  for (auto it = table().begin(); it != table().end();) {
    if (isRunning({it->first, it->second.startTime})) {
      ++it;
    } else {
      it = table().erase(it);
    }
  }
}

uint32_t bitsOf(const RecordedState &state) {
  return memorystatus_state_bits(state.managed, state.freezable, state.elevatedInactive);
}

}  // namespace

RecordedState recordedStateOf(const ProcessIdentity &identity) {
  std::lock_guard lock(tableMutex);
  auto found = table().find(identity.pid);
  if (found == table().end() || found->second.startTime != identity.startTime) return {};
  return found->second.state;
}

void updateRecordedState(const ProcessIdentity &identity, const std::function<void(RecordedState &)> &change) {
  std::lock_guard lock(tableMutex);
  auto found = table().find(identity.pid);
  if (found == table().end() || found->second.startTime != identity.startTime) {
    if (table().size() >= pruneAt) {
      pruneDeadRecords();
      pruneAt = std::max(kPruneThreshold, 2 * table().size());
    }
    found = table().insert_or_assign(identity.pid, Record{identity.startTime, {}}).first;
  }
  change(found->second.state);
}

uint32_t recordedStateBits(pid_t pid) {
  std::unique_lock lock(tableMutex);
  auto found = table().find(pid);
  if (found == table().end()) return bitsOf({});
  Record record = found->second;
  lock.unlock();
  // Only pids with a record pay for reading their start time.
  return isRunning({pid, record.startTime}) ? bitsOf(record.state) : bitsOf({});
}

uint32_t recordedStateBits(const ProcessIdentity &identity) { return bitsOf(recordedStateOf(identity)); }

}  // namespace memorystatus_linux
