#include "daemon_startup.h"

#include "apply_notification.h"
#include "apply_pass.h"
#include "configuration.h"
#include "default_config.h"
#include "jbroot_path.h"
#include "log.h"
#include "log_stream.h"
#include "patrol.h"
#include "restart_recovery.h"
#include "self_protection.h"

void startDaemon() {
  if (const std::optional<std::string> log = getPrefPath(vantrell::kLogFileName)) {
    // Without a log the daemon still works; its lines are then lost.
    attachStandardStreamsToLog(*log, false);
  }
  logEqualsSeparator();
  checkAndGenerateDefaultConfig();
  protect_daemon_itself();
  recoverFromEarlierRun();
  applyMemoryLimits();
  setupGlobal1800sTimer();
  // Held for the daemon's whole life; a failed registration leaves only the timers.
  listenForApplyNotification(dispatch::main_queue());
}
