// Linux's process connector: a netlink socket on which the kernel reports every exec, exit and
// name change to a privileged listener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "procevents.h"

namespace procevents::linux_backend {

// A non-blocking socket that receives the process events of whole processes (the kernel drops
// forks, thread events and the rest before they are queued), listening once the kernel has
// acknowledged it; -1 with errno otherwise. Closing the socket stops the listening.
int openProcConnector();

// From now on exits come only for `pids` (see procevents::watch_exits); 0, or -1 with errno,
// when every exit comes again.
int watchExits(int fd, std::span<const int32_t> pids);

// Sends the kernel word that it may stop reporting to this socket, just before it is closed.
void stopListening(int fd);

// The event in one received message, if it is one of ours.
std::optional<Event> parseProcMessage(const void *message, size_t length);

// Tests only: the receive buffer of sockets opened from now on (the program asks for 8 MiB).
void setReceiveBufferForTesting(int bytes);

// Room for one message: a netlink header, the connector header and the largest event.
constexpr size_t kMaxMessageSize = 128;

}  // namespace procevents::linux_backend
