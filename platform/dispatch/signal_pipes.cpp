/*
 * Turns signals into readable bytes through a table indexed by signal number. signalPipe() has to
 * come before takeSignal(), which drains and relies on the pipe made there. One mutex guards the
 * slots; the handler cannot take a lock, so it reads only the atomic writeFd.
 */
#include "signal_pipes.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace dispatch::detail {
namespace {

struct SignalSlot {
  std::atomic<int> writeFd{-1};  // read by the handler: lock-free, so safe in a signal handler
  int readFd = -1;
  const void *owner = nullptr;
  struct sigaction previous {};
};

std::mutex slotsMutex;
SignalSlot slots[NSIG];

void writeToPipe(int signo) {
  // write() may change errno, and the interrupted code may be about to read its own value.
  const int savedErrno = errno;
  const int fd = slots[signo].writeFd.load(std::memory_order_relaxed);
  const char byte = 1;
  // A full pipe already holds a wake-up for this signal.
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = savedErrno;
}

bool catchable(int signo) { return signo > 0 && signo < NSIG && signo != SIGKILL && signo != SIGSTOP; }

}  // namespace

int signalPipe(int signo) {
  if (!catchable(signo)) {
    errno = EINVAL;
    return -1;
  }
  std::lock_guard<std::mutex> lock(slotsMutex);
  SignalSlot &slot = slots[signo];
  if (slot.readFd < 0) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    slot.readFd = fds[0];
    slot.writeFd.store(fds[1]);
  }
  return slot.readFd;
}

bool takeSignal(int signo, const void *owner) {
  if (!catchable(signo)) {
    errno = EINVAL;
    return false;
  }
  std::lock_guard<std::mutex> lock(slotsMutex);
  SignalSlot &slot = slots[signo];
  if (slot.owner != nullptr) {
    errno = EBUSY;
    return false;
  }
  drainSignalPipe(slot.readFd);  // what arrived for an earlier source is not this one's
  struct sigaction action {};
  action.sa_handler = writeToPipe;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // The owner is recorded only after the handler is installed, so a failure leaves the slot free.
  if (sigaction(signo, &action, &slot.previous) != 0) return false;
  slot.owner = owner;
  return true;
}

void releaseSignal(int signo, const void *owner) {
  if (!catchable(signo)) return;
  std::lock_guard<std::mutex> lock(slotsMutex);
  SignalSlot &slot = slots[signo];
  // A source that never took the signal, or already gave it back, must not undo another owner's
  // handler.
  if (slot.owner != owner) return;
  sigaction(signo, &slot.previous, nullptr);
  slot.owner = nullptr;
}

void drainSignalPipe(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace dispatch::detail
