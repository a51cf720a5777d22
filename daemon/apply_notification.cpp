#include "apply_notification.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "apply_pass.h"
#include "configuration.h"
#include "dispatch.h"
#include "log.h"
#include "notify.h"
#include "trusted_users.h"

namespace {

// Written on the main queue; read at exit from a queue while the main thread waits for it.
std::atomic<int> token{0};
// One look waiting on the main queue serves every pass that asked before it runs.
std::atomic<bool> lookPending{false};
bool failureLogged = false;  // main queue only

void renewOnMainQueue() {
  lookPending.store(false);
  if (notify_registration_alive(token.load())) return;
  notify_cancel(token.load());
  if (const int fresh = listenForApplyNotification(dispatch::main_queue()); fresh != 0) {
    token.store(fresh);
    failureLogged = false;
    logLine("[%s] [守护] 应用通知未在监听，已重新注册\n");
  } else if (!failureLogged) {
    failureLogged = true;
    logLine("[%s] [守护] 应用通知未在监听，重新注册失败: %s\n", strerror(errno));
  }
}

}  // namespace

int listenForApplyNotification(const dispatch::QueuePtr &queue) {
  int registered = 0;
  const uint32_t status = notify_register_dispatch_filtered(
      vantrell::kApplyNotification, &registered, queue, [](uid_t sender) { return trustedUsers().trusts(sender); },
      [](int) { applyMemoryLimits(); });
  return status == NOTIFY_STATUS_OK ? registered : 0;
}

void holdApplyNotification() {
  // A failed registration is tried again at the next pass.
  token.store(listenForApplyNotification(dispatch::main_queue()));
}

void renewApplyNotificationIfLost() {
  if (!lookPending.exchange(true)) dispatch::async(dispatch::main_queue(), renewOnMainQueue);
}

void dropApplyNotification() { notify_cancel(token.load()); }
