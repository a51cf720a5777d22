// Finding targets among the running processes, by process name or by the bundle identifier of
// the .app / .appex folder that directly holds the executable.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

using ProcessSnapshot = std::unordered_map<std::string, int32_t>;

// One scan: every process name (first process listed wins) and every bundle identifier (last
// process listed wins) mapped to a pid. Empty when the process list cannot be read.
ProcessSnapshot buildProcessSnapshot();

// One scan that stops at the first process whose name or bundle identifier is `target`; 0 when
// none matches.
int32_t getPIDForBundleID(const std::string &target);
