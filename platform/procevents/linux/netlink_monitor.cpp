// procevents over Linux's process connector.
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "proc_connector.h"
#include "procevents.h"
#include "unique_fd.h"

namespace procevents {
namespace {

using Clock = std::chrono::steady_clock;

// Events closer together than this are a storm (a build, a shell loop): reading then pauses for
// as long, so that what piles up meanwhile is read in one go instead of one wake-up per event.
// A start that comes in a storm waits at most this long; a lone one is read at once.
constexpr std::chrono::milliseconds kCoalescing{2};

}  // namespace

class Monitor {
 public:
  Monitor(linux_util::UniqueFd fd, Handler handler) : fd_(std::move(fd)), handler_(std::move(handler)) {
    for (size_t i = 0; i < kMaxBatch; ++i) {
      vectors_[i] = {messages_[i].data(), messages_[i].size()};
      headers_[i].msg_hdr.msg_iov = &vectors_[i];
      headers_[i].msg_hdr.msg_iovlen = 1;
    }
  }
  ~Monitor() {
    dispatch::source_cancel(source_);
    linux_backend::stopListening(fd_.get());
  }
  Monitor(const Monitor &) = delete;
  Monitor &operator=(const Monitor &) = delete;

  int watchExits(std::span<const int32_t> pids) { return linux_backend::watchExits(fd_.get(), pids); }

  void start(const dispatch::QueuePtr &queue, const std::weak_ptr<Monitor> &self) {
    queue_ = queue;
    self_ = self;
    listen();
  }

 private:
  void listen() {
    source_ = dispatch::source_read_create(fd_.get(), queue_);
    dispatch::source_set_event_handler(source_, [self = self_] {
      // A run in progress keeps the monitor alive; one that starts after the drop finds nothing.
      if (const MonitorPtr monitor = self.lock()) monitor->readWaitingEvents();
    });
    dispatch::resume(source_);
  }

  // Stops reading for a moment; the events wait in the socket.
  void pause() {
    dispatch::source_cancel(source_);
    source_.reset();
    dispatch::after(kCoalescing, queue_, [self = self_] {
      if (const MonitorPtr monitor = self.lock()) monitor->listen();
    });
  }

  // Everything waiting, up to one batch, with as few system calls as the kernel allows.
  void readWaitingEvents() {
    size_t count = 0;
    bool drained = false;
    while (!drained) {
      // After a loss one place is kept for the mark that everything waiting has been read.
      const size_t limit = catchingUp_ ? kMaxBatch - 1 : kMaxBatch;
      if (count >= limit) {
        if (catchingUp_ && count < kMaxBatch) drained = nothingWaiting(count);
        break;
      }
      const unsigned wanted = unsigned(limit - count);
      const int received = recvmmsg(fd_.get(), headers_.data(), wanted, MSG_DONTWAIT, nullptr);
      if (received < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOBUFS) {
          noteLoss(count);
          continue;
        }
        drained = errno == EAGAIN || errno == EWOULDBLOCK;
        break;
      }
      for (int i = 0; i < received; ++i) {
        if (headers_[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
        if (const auto event = linux_backend::parseProcMessage(messages_[i].data(), headers_[i].msg_len)) {
          events_[count++] = *event;
        }
      }
      // A short read mostly means that nothing is left. After a loss that is made sure of: a
      // further loss cuts a read short too, and the mark must never come early.
      if (unsigned(received) < wanted && !catchingUp_) break;
    }
    if (drained && catchingUp_) {
      events_[count++] = {Kind::drained, 0};
      catchingUp_ = false;
    }
    if (count > 0) handler_(std::span<const Event>(events_.data(), count));
    const Clock::time_point now = Clock::now();
    if (now - lastRead_ < kCoalescing && source_) pause();
    lastRead_ = now;
  }

  // The kernel dropped events for want of room: said once where they went missing. It reports
  // no further drop until the socket has been emptied, so they are caught up with from here on.
  void noteLoss(size_t &count) {
    if (count == 0 || events_[count - 1].kind != Kind::lost) events_[count++] = {Kind::lost, 0};
    catchingUp_ = true;
  }

  // After a full batch: whether the socket is empty now (a look that takes nothing from it).
  bool nothingWaiting(size_t &count) {
    char byte;
    if (recv(fd_.get(), &byte, sizeof byte, MSG_PEEK | MSG_DONTWAIT) >= 0) return false;
    if (errno == ENOBUFS) {
      noteLoss(count);
      return false;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }

  const linux_util::UniqueFd fd_;
  const Handler handler_;
  dispatch::QueuePtr queue_;
  std::weak_ptr<Monitor> self_;
  dispatch::SourcePtr source_;  // null while paused
  Clock::time_point lastRead_;
  bool catchingUp_ = false;  // events were lost and the socket has not been empty since
  // Fixed buffers: a storm of events costs no allocation.
  std::array<Event, kMaxBatch> events_{};
  std::array<std::array<char, linux_backend::kMaxMessageSize>, kMaxBatch> messages_{};
  std::array<iovec, kMaxBatch> vectors_{};
  std::array<mmsghdr, kMaxBatch> headers_{};
};

MonitorPtr monitor_create(const dispatch::QueuePtr &queue, Handler handler) {
  if (!queue || !handler) {
    errno = EINVAL;
    return nullptr;
  }
  linux_util::UniqueFd fd(linux_backend::openProcConnector());
  if (!fd) return nullptr;
  auto monitor = std::make_shared<Monitor>(std::move(fd), std::move(handler));
  monitor->start(queue, monitor);
  return monitor;
}

int watch_exits(const MonitorPtr &monitor, std::span<const int32_t> pids) {
  if (!monitor) {
    errno = EINVAL;
    return -1;
  }
  return monitor->watchExits(pids);
}

}  // namespace procevents
