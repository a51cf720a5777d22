#include "proc_connector.h"

#include <arpa/inet.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "unique_fd.h"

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

constexpr uint32_t kKeep = 0xffffffff;
constexpr uint32_t kDrop = 0;

sock_filter statement(uint16_t code, uint32_t value) { return BPF_STMT(code, value); }
sock_filter jumpIfEqual(uint32_t value, uint8_t whenEqual, uint8_t otherwise) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, whenEqual, otherwise);
}

// Keeps exec events, acknowledgements, comm events of a process's main thread (pid == tgid) and
// exit events of a main thread, all of them or only those of `exitsOf`; drops everything else in
// the kernel, before it wakes the reader. Jumps are short (classic BPF jumps at most 255 ahead):
// each listed pid is a compare followed by its own "keep".
std::vector<sock_filter> filterProgram(const std::optional<std::span<const int32_t>> &exitsOf) {
  std::vector<sock_filter> program = {
      /* 0 */ statement(BPF_LD | BPF_W | BPF_ABS, kWhatOffset),
      /* 1 */ jumpIfEqual(asLoaded(KernelEvent::PROC_EVENT_EXEC), 0, 1),
      /* 2 */ statement(BPF_RET | BPF_K, kKeep),
      /* 3 */ jumpIfEqual(asLoaded(KernelEvent::PROC_EVENT_NONE), 0, 1),
      /* 4 */ statement(BPF_RET | BPF_K, kKeep),
      /* 5 */ jumpIfEqual(asLoaded(KernelEvent::PROC_EVENT_COMM), 2, 0),
      /* 6 */ jumpIfEqual(asLoaded(KernelEvent::PROC_EVENT_EXIT), 1, 0),
      /* 7 */ statement(BPF_RET | BPF_K, kDrop),
      // A main thread's only: pid == tgid.
      /* 8 */ statement(BPF_LD | BPF_W | BPF_ABS, kPidOffset),
      /* 9 */ statement(BPF_MISC | BPF_TAX, 0),
      /* 10 */ statement(BPF_LD | BPF_W | BPF_ABS, kTgidOffset),
      /* 11 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_X, 0, 1, 0),
      /* 12 */ statement(BPF_RET | BPF_K, kDrop),
      /* 13 */ statement(BPF_LD | BPF_W | BPF_ABS, kWhatOffset),
      /* 14 */ jumpIfEqual(asLoaded(KernelEvent::PROC_EVENT_COMM), 0, 1),
      /* 15 */ statement(BPF_RET | BPF_K, kKeep),
  };
  // An exit.
  if (!exitsOf) {
    program.push_back(statement(BPF_RET | BPF_K, kKeep));
    return program;
  }
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kTgidOffset));
  for (const int32_t pid : *exitsOf) {
    program.push_back(jumpIfEqual(asLoaded(uint32_t(pid)), 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, kKeep));
  }
  program.push_back(statement(BPF_RET | BPF_K, kDrop));
  return program;
}

int attachFilter(int fd, const std::optional<std::span<const int32_t>> &exitsOf) {
  std::vector<sock_filter> program = filterProgram(exitsOf);
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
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
  linux_util::UniqueFd socketFd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_CONNECTOR));
  if (!socketFd) return -1;
  const int fd = socketFd.get();
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = CN_IDX_PROC;
  socklen_t addressLength = sizeof address;
  // The acknowledgement goes to every listener: ours carries our port id.
  if (attachFilter(fd, std::nullopt) != 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressLength) != 0 ||
      sendControl(fd, PROC_CN_MCAST_LISTEN, 0, address.nl_pid) != 0 || awaitAcknowledgement(fd, address.nl_pid) != 0) {
    return -1;
  }
  return socketFd.release();
}

int watchExits(int fd, std::span<const int32_t> pids) {
  if (pids.size() > kMaxWatchedExits) return attachFilter(fd, std::nullopt);
  if (attachFilter(fd, pids) == 0) return 0;
  const int error = errno;
  attachFilter(fd, std::nullopt);
  errno = error;
  return -1;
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
