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

// The process's, not a daemon object's: the registration is served on the main queue, which
// outlives any daemon object, and a look queued there may run after one has gone.
// Written on the main queue; read at exit from a queue while the main thread waits for it.
std::atomic<int> token{0};
// The user besides root whose posts the registration lets through (main queue only).
uid_t registeredPoster = 0;
// One look waiting on the main queue serves every pass that asked before it runs.
std::atomic<bool> lookPending{false};
bool failureLogged = false;  // main queue only

int registerFor(uid_t poster, const dispatch::QueuePtr &queue) {
  int registered = 0;
  const uint32_t status =
      notify_register_dispatch_from(vantrell::kApplyNotification, &registered, queue, poster, [](int) { applyMemoryLimits(); });
  return status == NOTIFY_STATUS_OK ? registered : 0;
}

void renewOnMainQueue() {
  lookPending.store(false);
  const uid_t owner = trustedUsers().folderOwner;
  const bool alive = notify_registration_alive(token.load());
  if (alive && owner == registeredPoster) return;
  // A new owner of the Preferences folder gets a socket of their own; the old owner's goes.
  const int fresh = registerFor(owner, dispatch::main_queue());
  if (fresh != 0 || !alive) notify_cancel(token.load());
  if (fresh != 0) {
    token.store(fresh);
    registeredPoster = owner;
    failureLogged = false;
    if (!alive) logLine("[%s] [守护] 应用通知未在监听，已重新注册\n");
  } else if (!alive && !failureLogged) {
    // Still listening for the former owner otherwise: the next look tries again.
    failureLogged = true;
    logLine("[%s] [守护] 应用通知未在监听，重新注册失败: %s\n", strerror(errno));
  }
}

}  // namespace

void holdApplyNotification() {
  // A failed registration is tried again at the next pass.
  registeredPoster = trustedUsers().folderOwner;
  token.store(registerFor(registeredPoster, dispatch::main_queue()));
}

void renewApplyNotificationIfLost() {
  if (!lookPending.exchange(true)) dispatch::async(dispatch::main_queue(), renewOnMainQueue);
}

void dropApplyNotification() { notify_cancel(token.load()); }
