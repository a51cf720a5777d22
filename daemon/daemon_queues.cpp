#include "daemon_queues.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "log.h"
#include "shutdown.h"

namespace {

constexpr int kAttempts = 5;
constexpr std::chrono::milliseconds kFirstPause{200};

struct QueueSlot {
  std::mutex mutex;
  dispatch::QueuePtr queue;
};

dispatch::QueuePtr haveQueue(QueueSlot &slot, const char *label) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  int error = 0;
  for (int attempt = 1; !slot.queue && attempt <= kAttempts; ++attempt) {
    slot.queue = dispatch::queue_create(label);
    if (slot.queue) break;
    error = errno;
    // Threads freed by other processes in the meantime are enough.
    if (attempt < kAttempts) std::this_thread::sleep_for(kFirstPause * attempt);
  }
  if (!slot.queue) {
    logLine("[%s] [守护] 无法创建队列 %s: %s，守护进程退出\n", label, strerror(error));
    exitDaemonAfterFault();
  }
  return slot.queue;
}

}  // namespace

dispatch::QueuePtr debounceQueue() {
  static QueueSlot slot;
  return haveQueue(slot, "com.qel.vantrell.debounce");
}

dispatch::QueuePtr workerQueue() {
  static QueueSlot slot;
  return haveQueue(slot, "com.qel.vantrell.worker");
}
