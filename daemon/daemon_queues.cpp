/*
 * Makes the daemon's two queues on demand, each kept in its own slot of the running daemon. One
 * helper serves both: it hands back the kept queue, or tries to create it and ends the process
 * when every attempt fails.
 */
#include "daemon_queues.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "daemon.h"
#include "log.h"
#include "shutdown.h"

namespace {

constexpr int kAttempts = 5;
constexpr std::chrono::milliseconds kFirstPause{200};

// The slot's mutex stays held through the pauses (200, 400, 600 and 800 ms, 2 seconds in all), so
// other callers wait instead of making a second queue.
dispatch::QueuePtr haveQueue(QueueSlot &slot, const char *label) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  int error = 0;
  for (int attempt = 1; !slot.queue && attempt <= kAttempts; ++attempt) {
    slot.queue = dispatch::queue_create(label);
    if (slot.queue) break;
    // Saved at once, because the sleep may change errno before the log line needs it.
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

dispatch::QueuePtr debounceQueue() { return haveQueue(currentDaemon().debounce, "com.qel.vantrell.debounce"); }

dispatch::QueuePtr workerQueue() { return haveQueue(currentDaemon().worker, "com.qel.vantrell.worker"); }
