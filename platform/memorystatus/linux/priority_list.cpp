#include "priority_list.h"

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "jetsam_band.h"
#include "memory_cgroup.h"
#include "memorystatus.h"
#include "process_identity.h"
#include "recorded_state.h"

namespace memorystatus_linux {

namespace {

constexpr size_t kEntrySize = sizeof(memorystatus_priority_entry_t);

std::vector<pid_t> runningPids() {
  std::vector<pid_t> pids;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent *entry = readdir(proc)) {
    if (isdigit(static_cast<unsigned char>(entry->d_name[0]))) pids.push_back(static_cast<pid_t>(atoi(entry->d_name)));
  }
  closedir(proc);
  return pids;
}

}  // namespace

int priorityList(pid_t pid, void *buffer, size_t size) {
  std::vector<pid_t> pids;
  if (pid == 0) {
    pids = runningPids();
  } else {
    ProcessIdentity identity;
    if (!readProcessIdentity(pid, identity)) return -1;
    pids.push_back(pid);
  }
  if (buffer == nullptr) return static_cast<int>(pids.size() * kEntrySize);
  if (size < kEntrySize) {
    errno = EINVAL;
    return -1;
  }

  std::map<pid_t, int32_t> limits = activeLimitsByPid();
  size_t filled = 0;
  for (pid_t listed : pids) {
    if (filled + kEntrySize > size) break;
    memorystatus_priority_entry_t entry{};
    // A process that ends while the list is built is left out.
    if (readBand(listed, entry.priority) != 0) continue;
    entry.pid = listed;
    auto limit = limits.find(listed);
    entry.limit = limit == limits.end() ? 0 : limit->second;
    entry.state = recordedStateBits(listed);
    memcpy(static_cast<char *>(buffer) + filled, &entry, kEntrySize);
    filled += kEntrySize;
  }
  if (filled == 0 && pid != 0) {
    errno = ESRCH;
    return -1;
  }
  return static_cast<int>(filled);
}

}  // namespace memorystatus_linux
