/*
 * Turns signals into work on the main queue, through one dispatch source per signal kept in the
 * running daemon.
 */
#include "daemon_signals.h"

#include <signal.h>

#include "apply_pass.h"
#include "daemon.h"
#include "dispatch.h"
#include "shutdown.h"

namespace {

void onMainQueue(int signo, dispatch::Work handler) {
  // Indexed by the signal number itself, so signo must be below NSIG, the array's size.
  auto &sources = currentDaemon().signalSources;
  sources[signo] = dispatch::source_signal_create(signo, dispatch::main_queue());
  dispatch::source_set_event_handler(sources[signo], std::move(handler));
  dispatch::resume(sources[signo]);
}

}  // namespace

void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void handleDaemonSignals() {
  onMainQueue(SIGHUP, applyMemoryLimits);
  onMainQueue(SIGTERM, [] { stopDaemonOnRequest("SIGTERM"); });
  onMainQueue(SIGINT, [] { stopDaemonOnRequest("SIGINT"); });
}
