// What the daemon does when a target's process is not the one it last saw.
#pragma once

#include <cstdint>
#include <string>

#include "configuration.h"

// The separator, then for a new process the started line and its settings applied, or for none
// the exited line and its status entry cleared. Apply passes and check ticks both report this way.
// Either way the target's processes that are gone leave the restart record.
void followPidChange(const std::string &name, const vantrell::AppConfig &config, int32_t pid);
