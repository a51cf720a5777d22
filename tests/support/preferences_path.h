// Where a file of the shared Preferences folder is in this process's tree: what tests and
// benchmarks read and write there, through the jbroot path rule the deliverables follow.
#pragma once

#include <optional>
#include <string>

#include "configuration.h"
#include "jbroot_path.h"

// "/var/mobile/Library/Preferences/<fileName>" through jbrootPath.
inline std::optional<std::string> getPrefPath(const std::string &fileName) { return preferencesPath(fileName); }
