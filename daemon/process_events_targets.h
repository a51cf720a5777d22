// What the last apply pass read, kept for process events so that no event re-reads the
// configuration: whether the daemon is enabled, and the targets it acts on. On `debounceQueue`.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "configuration.h"
#include "plist_value.h"

struct ProcessEventTargets {
  bool enabled = false;
  // Looked up by a process's name without making a string of it.
  std::map<std::string, vantrell::AppConfig, std::less<>> targets;
};

// Called by every apply pass with what it read: whether enabled, and the usable targets.
void keepTargetsForProcessEvents(bool enabled, const std::vector<std::pair<std::string, vantrell::AppConfig>> &targets);

const ProcessEventTargets &targetsForProcessEvents();
