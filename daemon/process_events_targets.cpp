#include "process_events_targets.h"

#include "config_values.h"

namespace {

ProcessEventTargets &kept() {
  static ProcessEventTargets targets;
  return targets;
}

}  // namespace

void keepTargetsForProcessEvents(const plist::Dictionary &config) {
  ProcessEventTargets &targets = kept();
  targets.enabled = vantrell::isEnabled(config);
  targets.targets.clear();
  if (!targets.enabled) return;
  for (auto &[name, settings] : vantrell::usableTargets(config)) targets.targets.emplace(std::move(name), std::move(settings));
}

const ProcessEventTargets &targetsForProcessEvents() { return kept(); }
