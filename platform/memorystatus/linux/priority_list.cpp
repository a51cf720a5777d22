#include "priority_list.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "jetsam_band.h"
#include "memory_cgroup.h"
#include "memorystatus.h"
#include "proc_listing.h"
#include "process_identity.h"
#include "recorded_state.h"

namespace memorystatus_linux {

using namespace linux_util;

namespace {

constexpr size_t kEntrySize = sizeof(memorystatus_priority_entry_t);

std::vector<pid_t> runningPids() {
  std::vector<pid_t> pids;
  // An unreadable /proc lists nothing.
  (void)forEachPid([&pids](pid_t pid) {
    pids.push_back(pid);
    return true;
  });
  return pids;
}

// One process's entry, with its active limit and state bits; false when it is gone.
bool entryOf(pid_t pid, int32_t limit, uint32_t state, memorystatus_priority_entry_t &entry) {
  entry = {};
  if (readBand(pid, entry.priority) != 0) return false;
  entry.pid = pid;
  entry.limit = limit;
  entry.state = state;
  return true;
}

// A pid's own entry costs a few reads of its own files, never a walk of every process or cgroup.
int listOne(pid_t pid, void *buffer, size_t size) {
  // The size alone needs only to know that the pid is there; the strong lock asks every second.
  if (buffer == nullptr) {
    if (pid <= 0 || access(procDir(pid).c_str(), F_OK) != 0) {
      errno = ESRCH;
      return -1;
    }
    return static_cast<int>(kEntrySize);
  }
  ProcessIdentity identity;
  if (!readProcessIdentity(pid, identity)) return -1;
  if (size < kEntrySize) {
    errno = EINVAL;
    return -1;
  }
  int32_t active = 0;
  int32_t inactive = 0;
  if (getMemoryLimits(identity, active, inactive) != 0) active = 0;
  memorystatus_priority_entry_t entry;
  if (!entryOf(pid, active, recordedStateBits(identity), entry)) {
    errno = ESRCH;
    return -1;
  }
  memcpy(buffer, &entry, kEntrySize);
  return static_cast<int>(kEntrySize);
}

}  // namespace

int priorityList(pid_t pid, void *buffer, size_t size) {
  if (pid != 0) return listOne(pid, buffer, size);
  std::vector<pid_t> pids = runningPids();
  if (buffer == nullptr) return static_cast<int>(pids.size() * kEntrySize);
  if (size < kEntrySize) {
    errno = EINVAL;
    return -1;
  }

  std::map<pid_t, int32_t> limits = activeLimitsByPid();
  size_t filled = 0;
  for (pid_t listed : pids) {
    if (filled + kEntrySize > size) break;
    auto limit = limits.find(listed);
    memorystatus_priority_entry_t entry;
    // A process that ends while the list is built is left out.
    if (!entryOf(listed, limit == limits.end() ? 0 : limit->second, recordedStateBits(listed), entry)) continue;
    memcpy(static_cast<char *>(buffer) + filled, &entry, kEntrySize);
    filled += kEntrySize;
  }
  return static_cast<int>(filled);
}

}  // namespace memorystatus_linux
