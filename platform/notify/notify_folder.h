// Where the sockets of one notification name live, and how to address a socket in that folder.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace notify_detail {

// <jbroot>/var/run/notify/<lower-case hex of the name's bytes>
std::string nameFolderPath(const char *name);

// Opens the name's folder as a directory descriptor; with `create`, makes the missing folders
// below the jailbreak root first. -1 with errno on failure.
int openNameFolder(const char *name, bool create);

// An address for `entry` inside the folder open as `folderFd`. It goes through
// /proc/self/fd/<folderFd>/, so a long jailbreak root never overflows sun_path.
// False when the entry name itself is too long.
bool socketAddress(int folderFd, const char *entry, sockaddr_un &address);

}  // namespace notify_detail
