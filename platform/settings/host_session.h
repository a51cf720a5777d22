// What a restarted host takes over from the last one its user ran on this tree: the access
// token, so that an open page reconnects by itself, and the port, so that the page finds it.
// Kept in <jbroot>/var/run/vantrell-settings.<uid>/session: the folder is the user's own, mode
// 0700, the file 0600. A folder that is a link, belongs to someone else or is open to others is
// not used, and the host then starts afresh.
#pragma once

#include <optional>
#include <string>

namespace settings {

struct HostSession {
  std::string token;
  int port = 0;
};

std::optional<HostSession> loadHostSession(const std::string &jbroot);
// Replaced atomically; false (errno set) when it cannot be kept.
bool saveHostSession(const std::string &jbroot, const HostSession &session);

}  // namespace settings
