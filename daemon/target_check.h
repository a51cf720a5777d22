// A target's own check timer (`CheckInterval` of 1 or more): every tick looks the target up and
// re-applies its settings while it runs.
#pragma once

#include <cstdint>
#include <string>

#include "configuration.h"
#include "target_tables.h"

// On `debounceQueue`: replaces the target's timer by one ticking every `interval` units.
void armCheckTimer(TargetTables &tables, const std::string &name, const vantrell::AppConfig &config,
                   int32_t interval);

// One tick, on `debounceQueue`, with what the timer was armed with.
void runTargetCheck(const std::string &name, const vantrell::AppConfig &config, int32_t interval);
