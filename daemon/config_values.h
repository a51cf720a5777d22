// The target names the daemon can work with.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "configuration.h"

namespace vantrell {

// A name that can be a process name or a bundle identifier and can stand in one log line:
// not empty and free of control characters.
bool isUsableTargetName(const std::string &name);

// The entries of `AppConfigs` the daemon acts on: dictionaries under usable names.
std::vector<std::pair<std::string, AppConfig>> usableTargets(const plist::Dictionary &config);

}  // namespace vantrell
