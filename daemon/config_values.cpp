#include "config_values.h"

#include <algorithm>

namespace vantrell {

bool isUsableTargetName(const std::string &name) {
  if (name.empty()) return false;
  // A newline or another control character would split or garble the log line naming it, and no
  // process name or bundle identifier holds one.
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::vector<std::pair<std::string, AppConfig>> usableTargets(const plist::Dictionary &config) {
  std::vector<std::pair<std::string, AppConfig>> targets = appConfigs(config);
  std::erase_if(targets, [](const auto &entry) { return !isUsableTargetName(entry.first); });
  return targets;
}

}  // namespace vantrell
