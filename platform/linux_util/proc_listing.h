// Listing processes (/proc) and a process's threads (/proc/PID/task): the entries that are ids,
// in the order the kernel lists them (ascending).
#pragma once

#include <sys/types.h>

#include <optional>

#include "errno_result.h"
#include "proc_path.h"
#include "unique_dir.h"

namespace linux_util {

// A positive pid or tid from a folder entry's name; none for anything else ("self", "1a", "0",
// one beyond pid_t).
std::optional<pid_t> idFromEntryName(const char *name);

// Calls visit(id) for each id listed in `folder` until it returns false.
template <typename Visit>
Result<void> forEachListedId(const char *folder, Visit &&visit) {
  Result<UniqueDir> dir = UniqueDir::open(folder);
  if (!dir) return Errno{dir.error()};
  while (const dirent *entry = dir->next()) {
    if (const std::optional<pid_t> id = idFromEntryName(entry->d_name)) {
      if (!visit(*id)) break;
    }
  }
  return {};
}

template <typename Visit>
Result<void> forEachPid(Visit &&visit) {
  return forEachListedId("/proc", visit);
}

// The threads of `pid`: fails (ENOENT) once it is gone.
template <typename Visit>
Result<void> forEachTask(pid_t pid, Visit &&visit) {
  char folder[kProcFilePathSize];
  procFilePath(folder, pid, "task");
  return forEachListedId(folder, visit);
}

}  // namespace linux_util
