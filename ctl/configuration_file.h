// A configuration file read with the daemon's reader, and in words why it could not be, which the
// daemon itself never says (it reads such a file as empty, that is switched off).
#pragma once

#include <optional>
#include <string>

#include "plist_value.h"

struct ConfigurationFile {
  std::optional<plist::Dictionary> config;  // none when it cannot be read
  std::string problem;                      // why not, when it cannot
};

ConfigurationFile readConfigurationFile(const std::string &path);
