// Handing a process back to the system when it stops being a target.
#pragma once

#include <cstdint>
#include <string>

// Drops the target's status entry first; with a pid, logs the restore and sends nice 0, no
// memory limits, managed, and the system's own band. Results are not examined.
void restoreDefaultsForProcess(const std::string &name, int32_t pid);
