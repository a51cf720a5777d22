// One daemon per jailbreak root: two would both apply, each undoing the other's restores.
#pragma once

// Takes an exclusive lock on <jbroot>/var/run/vantrelld.lock (var/run made when missing, the file
// never reached through a link) and holds it for the process's life. False, with one line
// logged, when another daemon holds it. A lock that cannot be taken for another reason is logged
// and the daemon runs without it.
bool holdInstanceLock();
