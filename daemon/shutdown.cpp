#include "shutdown.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "apply_notification.h"
#include "daemon_queues.h"
#include "log.h"
#include "memorystatus.h"
#include "queue_check.h"

void releaseKernelStateAtExit() {
  // Limits and weights end with the daemon that keeps them: every process goes back to the cgroups
  // (under systemd, the units) it came from. A failure leaves that cgroup for the next start's clean-up.
  memorystatus_release_memory_cgroups();
  memorystatus_release_cpu_cgroups();
  memorystatus_release_units();
}

void stopDaemonOnRequest(const char *signalName) {
  ON_QUEUE_ONLY(dispatch::main_queue());
  // Inside the worker's run, which is inside the debounce queue's, neither queue can start
  // anything else; the process ends there, so nothing runs after the last line.
  dispatch::sync(debounceQueue(), [signalName] {
    dispatch::sync(workerQueue(), [signalName] {
      releaseKernelStateAtExit();
      dropApplyNotification();
      logLine("[%s] [守护] 收到 %s，守护进程已停止\n", signalName);
      fflush(stdout);
      _exit(EXIT_SUCCESS);
    });
  });
}

void exitDaemonAfterFault() {
  dropApplyNotification();
  fflush(stdout);
  fflush(stderr);
  // _exit: other threads still run, and static destructors must not pull state from under them.
  _exit(EXIT_FAILURE);
}
