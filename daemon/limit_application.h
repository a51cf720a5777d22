// Bringing one running target into line with its settings: memory limits, nice value and its CPU
// weight, jetsam band, managed state, then its status entry. Every step runs and logs whatever
// became of the steps before it.
#pragma once

#include <cstdint>
#include <string>

#include "configuration.h"

// pid 0 does nothing at all: nothing is sent, logged or recorded. Runs under the application lock
// and keeps the process in the restart record.
void applyLimitsForApp(const std::string &name, const vantrell::AppConfig &config, int32_t pid);
