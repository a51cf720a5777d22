// Bringing one configured target into line: what an apply pass does for each target it reads,
// and what anything else that finds a target's process (a process event) does the same way.
#pragma once

#include <cstdint>
#include <string>

#include "configuration.h"
#include "target_tables.h"

// On `debounceQueue`. Compares `config` and `pid` (0: not running) with what the daemon last
// acted on; when either changed it logs, applies, records and re-arms the target's check timer
// as its `CheckInterval` says. Unchanged: no kernel call, no line, the timer keeps its rhythm.
void actOnTarget(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config, int32_t pid);
