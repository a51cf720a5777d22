#include "daemon_startup.h"

#include "apply_notification.h"
#include "apply_pass.h"
#include "configuration.h"
#include "default_config.h"
#include "log.h"
#include "log_stream.h"
#include "notify.h"
#include "patrol.h"
#include "self_protection.h"

void startDaemon() {
  // Without a log the daemon still works; its lines then go where standard error went, until the
  // log can be opened at a later check.
  attachStandardStreamsToLog(false);
  logEqualsSeparator();
  checkAndGenerateDefaultConfig();
  protect_daemon_itself();
  applyMemoryLimits();
  setupGlobal1800sTimer();
  holdApplyNotification();
}

uint32_t registerForApplyNotification(int *token) {
  return notify_register_dispatch(vantrell::kApplyNotification, token, dispatch::main_queue(),
                                  [](int) { applyMemoryLimits(); });
}
