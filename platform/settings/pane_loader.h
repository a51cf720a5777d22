// Finds the panes registered in <jbroot>/Library/PreferenceLoader/Preferences/*.plist, loads each
// bundle's library from Library/PreferenceBundles/<bundle>.bundle/ and makes its controller.
#pragma once

#include <string>
#include <vector>

#include "ui.h"

namespace settings {

struct LoadedPane {
  std::string label;
  ui::ViewControllerPtr controller;
};

// In the order of the registration files' names. Problems are described in `problems`, one line
// each; a registration that cannot be loaded is skipped.
std::vector<LoadedPane> loadRegisteredPanes(const std::string &jbroot, std::vector<std::string> &problems);

}  // namespace settings
