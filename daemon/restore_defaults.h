// Handing a process back to the system when it stops being a target.
#pragma once

#include <cstdint>
#include <string>

// Drops the target's status entry first; with a pid, logs the restore and sends nice 0, no
// memory limits, managed, and the system's own band, and drops the process from the restart
// record. Results are not examined. Runs under the application lock; the caller makes sure the
// pid is still the process it means (restore_targets.h).
void restoreDefaultsForProcess(const std::string &name, int32_t pid);
