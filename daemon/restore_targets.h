// Handing removed or switched-off targets back to the system, on `workerQueue`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Each name with a last known pid is restored; one without has its status entry dropped. The
// pids are the last ones known, not looked up again.
void restoreTargets(const std::vector<std::string> &names, const std::map<std::string, int32_t> &pids);
