#include "daemon_presence.h"

#include <linux/capability.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "libproc.h"
#include "proc_status.h"

namespace {

// A pid reused by another program after the daemon died is not the daemon.
bool isVantrelld(pid_t pid) {
  char name[2 * MAXCOMLEN + 1] = {};
  return proc_name(pid, name, sizeof name) > 0 && strcmp(name, "vantrelld") == 0;
}

}  // namespace

DaemonPresence findDaemon(const std::string &lockPath) {
  DaemonPresence presence;
  struct stat info {};
  // No lock file: the daemon never ran on this tree (it makes the file at start).
  if (stat(lockPath.c_str(), &info) != 0) return presence;
  pid_t holder = 0;
  const int found = proc_flock_holder(info.st_ino, &holder);
  if (found < 0) {
    presence.problem = std::string("cannot read /proc/locks: ") + strerror(errno);
    return presence;
  }
  if (found == 0 || !isVantrelld(holder)) return presence;
  presence.pid = holder;
  uint64_t caps = 0;
  if (proc_pid_capeff(holder, &caps) == 0) presence.capEff = caps;
  return presence;
}

std::vector<std::pair<std::string, bool>> daemonCapabilities(uint64_t caps) {
  // nice values below 0, jetsam bands above 100 (oom_score_adj below 0), process events.
  const std::pair<const char *, int> wanted[] = {
      {"cap_sys_nice", CAP_SYS_NICE}, {"cap_sys_resource", CAP_SYS_RESOURCE}, {"cap_net_admin", CAP_NET_ADMIN}};
  std::vector<std::pair<std::string, bool>> held;
  for (const auto &[name, bit] : wanted) held.emplace_back(name, (caps >> bit) & 1);
  return held;
}
