/*
 * Keeps the targets in the current daemon object; each update rewrites them in place, so a
 * reference handed out earlier shows the new ones.
 */
#include "process_events_targets.h"

#include "daemon.h"
#include "queue_check.h"

namespace {

ProcessEventTargets &kept() {
  ON_QUEUE_ONLY(debounceQueue());
  return currentDaemon().eventTargets;
}

}  // namespace

void keepTargetsForProcessEvents(bool enabled, const std::vector<std::pair<std::string, vantrell::AppConfig>> &targets) {
  ProcessEventTargets &keptNow = kept();
  keptNow.enabled = enabled;
  keptNow.targets.clear();
  if (!enabled) return;
  // Of two entries with one name, the first stays.
  for (const auto &[name, settings] : targets) keptNow.targets.emplace(name, settings);
}

const ProcessEventTargets &targetsForProcessEvents() { return kept(); }
