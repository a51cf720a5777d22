// How the daemon reads one target's settings: numbers as the 32-bit values the pane writes
// (larger ones are held at the 32-bit bounds rather than wrapped), and the target names it can
// work with.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "configuration.h"

namespace vantrell {

// settingValue held to the int32 range; 0 when the setting is not given.
int32_t settingInt32(const AppConfig &config, const char *key);

// Whether the settings give a memory limit: only then does the process sit in a cgroup of ours.
bool hasMemoryLimits(const AppConfig &config);
// Whether the settings give a nice value other than 0: only then does the process carry a CPU
// weight in a cgroup of ours.
bool hasCpuWeight(const AppConfig &config);

// A name that can be a process name or a bundle identifier and can stand in one log line:
// not empty and free of control characters.
bool isUsableTargetName(const std::string &name);

// The entries of `AppConfigs` the daemon acts on: dictionaries under usable names.
std::vector<std::pair<std::string, AppConfig>> usableTargets(const plist::Dictionary &config);

}  // namespace vantrell
