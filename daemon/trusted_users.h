// Who the root daemon acts for: root and the owner of the Preferences folder, the one user who may
// write the configuration. Processes, notifications and files of every other local user are
// untrusted input and never steer the daemon.
#pragma once

#include <sys/types.h>

struct TrustedUsers {
  // The Preferences folder's owner; only root is trusted when the folder cannot be looked at.
  uid_t folderOwner = 0;

  bool trusts(uid_t uid) const { return uid == 0 || uid == folderOwner; }
  bool operator==(const TrustedUsers &) const = default;
};

// Looks at the Preferences folder now: its owner may change while the daemon runs.
TrustedUsers trustedUsers();
