#include "apply_notification.h"

#include "apply_pass.h"
#include "configuration.h"
#include "notify.h"
#include "trusted_users.h"

int listenForApplyNotification(const dispatch::QueuePtr &queue) {
  int token = 0;
  const uint32_t status = notify_register_dispatch_filtered(
      vantrell::kApplyNotification, &token, queue, [](uid_t sender) { return trustedUsers().trusts(sender); },
      [](int) { applyMemoryLimits(); });
  return status == NOTIFY_STATUS_OK ? token : 0;
}
