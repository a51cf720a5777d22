/*
 * Turns a lock file's path into a run state: stat gives the inode, and the lock's holder is looked
 * up by it.
 */
#include "DaemonRunState.h"

#include <sys/stat.h>

#include <cerrno>

#include "proc_status.h"

namespace vantrell::pane {

DaemonRunState daemonRunState(const std::string &lockPath) {
  struct stat info {};
  if (lockPath.empty()) return DaemonRunState::Unknown;
  // Only a missing file means stopped; another failure, such as EACCES, says nothing about the
  // daemon.
  if (stat(lockPath.c_str(), &info) != 0) return errno == ENOENT ? DaemonRunState::Stopped : DaemonRunState::Unknown;
  pid_t holder = 0;
  switch (proc_flock_holder(static_cast<uint64_t>(info.st_ino), &holder)) {
    case 1:
      return DaemonRunState::Running;
    case 0:
      return DaemonRunState::Stopped;
    default:
      return DaemonRunState::Unknown;
  }
}

}  // namespace vantrell::pane
