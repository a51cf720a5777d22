// Whether vantrelld runs on this tree, and with which capabilities. Found without touching the
// daemon's lock: a trial flock, however short, could make a daemon starting at that moment take
// itself for a second copy and exit. /proc/locks names the holder of the lock file's inode.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DaemonPresence {
  pid_t pid = 0;                     // 0: not running
  std::optional<uint64_t> capEff;    // its effective capabilities, when readable
  std::string problem;               // why it could not be told, when it could not
};

DaemonPresence findDaemon(const std::string &lockPath);

// The capabilities the daemon's work depends on, each with whether `caps` holds it.
std::vector<std::pair<std::string, bool>> daemonCapabilities(uint64_t caps);
