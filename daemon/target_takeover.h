// Bringing one configured target into line: what an apply pass does for each target it reads,
// and what anything else that finds a target's process (a process event) does the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "configuration.h"
#include "target_tables.h"

// On `debounceQueue`. Compares `config` and `pid` (0: not running) with what the daemon last
// acted on; when either changed it logs, applies, records and re-arms the target's check timer
// as its `CheckInterval` says. Unchanged: no kernel call, no line, the timer keeps its rhythm.
// A whole-app target (whole_app.h) takes the app's other processes with it.
void actOnTarget(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config, int32_t pid);
// The same with the processes the target holds already found (TargetProcesses::findHeld): the first
// as above; the others are taken over silently when the first is applied, and otherwise only those
// new to the app are, with one line (at most one a second per target). The status entry counts them.
void actOnApp(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config,
              const std::vector<int32_t> &held);
// On `debounceQueue`, once a check tick has applied `first` again: a whole-app target's other
// processes, as found now, get their settings again too, silently.
void reapplyAppProcesses(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config,
                         int32_t first);
