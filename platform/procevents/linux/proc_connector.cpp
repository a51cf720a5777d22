#include "proc_connector.h"

#include <arpa/inet.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace procevents::linux_backend {
namespace {

using KernelEvent = proc_event;
constexpr size_t kEventOffset = NLMSG_HDRLEN + offsetof(cn_msg, data);
constexpr size_t kWhatOffset = kEventOffset + offsetof(KernelEvent, what);
// exec, exit and comm events all begin with process_pid, process_tgid.
constexpr size_t kPidOffset = kEventOffset + offsetof(KernelEvent, event_data);
constexpr size_t kTgidOffset = kPidOffset + sizeof(__kernel_pid_t);
static_assert(offsetof(KernelEvent, event_data.exec.process_tgid) == offsetof(KernelEvent, event_data) + sizeof(__kernel_pid_t));
static_assert(offsetof(KernelEvent, event_data.exit.process_tgid) == offsetof(KernelEvent, event_data) + sizeof(__kernel_pid_t));
static_assert(offsetof(KernelEvent, event_data.comm.process_tgid) == offsetof(KernelEvent, event_data) + sizeof(__kernel_pid_t));
static_assert(NLMSG_SPACE(sizeof(cn_msg) + sizeof(KernelEvent)) <= kMaxMessageSize);

// A storm of execs (a build, a shell loop) must fit while the reader is busy elsewhere; the
// memory is the kernel's and is used only while events wait.
int receiveBuffer = 8 * 1024 * 1024;
// How long the kernel may take to acknowledge the listen request.
constexpr std::chrono::milliseconds kAcknowledgeTimeout{2000};

// Classic BPF loads words in network order; the event fields are in host order.
inline uint32_t asLoaded(uint32_t hostValue) { return htonl(hostValue); }

// Keeps exec events, acknowledgements, and exit and comm events of a process's main thread
// (pid == tgid); drops everything else in the kernel, before it wakes the reader.
int attachFilter(int fd) {
  sock_filter program[] = {
      /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kWhatOffset),
      /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, asLoaded(KernelEvent::PROC_EVENT_EXEC), 7, 0),
      /* 2 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, asLoaded(KernelEvent::PROC_EVENT_NONE), 6, 0),
      /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, asLoaded(KernelEvent::PROC_EVENT_EXIT), 1, 0),
      /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, asLoaded(KernelEvent::PROC_EVENT_COMM), 0, 5),
      /* 5 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kPidOffset),
      /* 6 */ BPF_STMT(BPF_MISC | BPF_TAX, 0),
      /* 7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kTgidOffset),
      /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_X, 0, 0, 1),
      /* 9 */ BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
      /* 10 */ BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
}

int sendControl(int fd, proc_cn_mcast_op operation, uint32_t sequence, uint32_t acknowledge) {
  alignas(nlmsghdr) char message[NLMSG_SPACE(sizeof(cn_msg) + sizeof(uint32_t))] = {};
  auto *header = reinterpret_cast<nlmsghdr *>(message);
  header->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(uint32_t));
  header->nlmsg_type = NLMSG_DONE;
  header->nlmsg_pid = 0;
  auto *connector = static_cast<cn_msg *>(NLMSG_DATA(header));
  connector->id.idx = CN_IDX_PROC;
  connector->id.val = CN_VAL_PROC;
  connector->seq = sequence;
  connector->ack = acknowledge;
  connector->len = sizeof(uint32_t);
  const uint32_t op = operation;
  memcpy(connector->data, &op, sizeof op);
  return send(fd, message, header->nlmsg_len, 0) < 0 ? -1 : 0;
}

// Waits for the kernel's answer to our listen request (other listeners' answers and events
// that arrive meanwhile are passed over); 0, or -1 with the kernel's error.
int awaitAcknowledgement(int fd, uint32_t acknowledge) {
  const auto deadline = std::chrono::steady_clock::now() + kAcknowledgeTimeout;
  alignas(nlmsghdr) char message[kMaxMessageSize];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, int(left.count()));
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) continue;
    const ssize_t length = recv(fd, message, sizeof message, 0);
    if (length < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ENOBUFS) continue;
      return -1;
    }
    if (size_t(length) < kEventOffset + offsetof(KernelEvent, event_data) + sizeof(KernelEvent::event_data.ack)) continue;
    cn_msg connector;
    memcpy(&connector, message + NLMSG_HDRLEN, sizeof connector);
    KernelEvent event;
    memcpy(&event, message + kEventOffset, std::min(sizeof event, size_t(length) - kEventOffset));
    if (event.what != KernelEvent::PROC_EVENT_NONE || connector.ack != acknowledge + 1) continue;
    if (event.event_data.ack.err == 0) return 0;
    errno = int(event.event_data.ack.err);
    return -1;
  }
}

}  // namespace

int openProcConnector() {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_CONNECTOR);
  if (fd < 0) return -1;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = CN_IDX_PROC;
  socklen_t addressLength = sizeof address;
  // The acknowledgement goes to every listener: ours carries our port id.
  if (attachFilter(fd) != 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressLength) != 0 ||
      sendControl(fd, PROC_CN_MCAST_LISTEN, 0, address.nl_pid) != 0 || awaitAcknowledgement(fd, address.nl_pid) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void setReceiveBufferForTesting(int bytes) { receiveBuffer = bytes; }

void stopListening(int fd) { sendControl(fd, PROC_CN_MCAST_IGNORE, 0, 0); }

std::optional<Event> parseProcMessage(const void *message, size_t length) {
  if (length < kTgidOffset + sizeof(__kernel_pid_t)) return std::nullopt;
  const auto *bytes = static_cast<const char *>(message);
  nlmsghdr header;
  cn_msg connector;
  memcpy(&header, bytes, sizeof header);
  memcpy(&connector, bytes + NLMSG_HDRLEN, sizeof connector);
  if (header.nlmsg_type != NLMSG_DONE || connector.id.idx != CN_IDX_PROC || connector.id.val != CN_VAL_PROC) {
    return std::nullopt;
  }
  uint32_t what = 0;
  __kernel_pid_t pid = 0, tgid = 0;
  memcpy(&what, bytes + kWhatOffset, sizeof what);
  memcpy(&pid, bytes + kPidOffset, sizeof pid);
  memcpy(&tgid, bytes + kTgidOffset, sizeof tgid);
  if (tgid <= 0) return std::nullopt;
  switch (what) {
    case KernelEvent::PROC_EVENT_EXEC:
      return Event{Kind::start, tgid};
    case KernelEvent::PROC_EVENT_EXIT:
      if (pid == tgid) return Event{Kind::exit, tgid};
      return std::nullopt;
    case KernelEvent::PROC_EVENT_COMM:
      if (pid == tgid) return Event{Kind::rename, tgid};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace procevents::linux_backend
