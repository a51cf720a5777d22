#include "daemon_startup.h"

#include "apply_notification.h"
#include "apply_pass.h"
#include "default_config.h"
#include "log.h"
#include "log_stream.h"
#include "patrol.h"
#include "restart_recovery.h"
#include "process_events.h"
#include "self_protection.h"

void startDaemon() {
  // Without a log the daemon still works; its lines then go where standard error went, until the
  // log can be opened at a later check.
  attachStandardStreamsToLog(false);
  logEqualsSeparator();
  checkAndGenerateDefaultConfig();
  protect_daemon_itself();
  recoverFromEarlierRun();
  startProcessEvents();
  applyMemoryLimits();
  setupGlobal1800sTimer();
  holdApplyNotification();
}
