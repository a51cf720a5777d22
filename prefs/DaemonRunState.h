// Whether vantrelld runs on the pane's tree: it holds the flock of its instance lock while it
// runs. The lock file is root's own (mode 0600), so the pane, which runs as the Preferences
// folder's owner, cannot open it; and a trial lock could make a daemon starting at that moment
// take itself for a second copy. The holder is found in /proc/locks by the file's inode instead.
#pragma once

#include <string>

namespace vantrell::pane {

// The daemon's instance lock, under the jbroot.
inline constexpr const char *kDaemonLockPath = "/var/run/vantrelld.lock";

enum class DaemonRunState {
  Running,
  Stopped,  // no one holds the lock, or there is no lock file: the daemon never ran here
  Unknown,  // the lock file or /proc/locks could not be read
};

// For the lock file at `lockPath` (a path already mapped into the tree).
DaemonRunState daemonRunState(const std::string &lockPath);

}  // namespace vantrell::pane
