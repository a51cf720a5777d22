// The daemon's folders under <jbroot>/var/run: the run folder itself, where its lock lives, and a
// private folder of its own for what steers it at its next start. The Preferences folder belongs
// to the pane's user, so nothing the root daemon acts on without asking may live there.
#pragma once

inline constexpr const char *kRunFolder = "/var/run";
inline constexpr const char *kPrivateStateFolder = "/var/run/vantrelld";

// The run folder open (made, with var/, when missing); -1 with errno. The caller closes it.
int openRunFolder();

// The private folder (var/run/vantrelld, made at 0700 when missing) open; -1 with errno. Refused
// with EPERM when it is not plainly the daemon's own: another user's, or writable by others. A
// link in its place is never followed (ELOOP). The caller closes it.
int openPrivateStateFolder();
