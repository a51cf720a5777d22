#include "config_values.h"

#include <algorithm>
#include <limits>

namespace vantrell {

int32_t settingInt32(const AppConfig &config, const char *key) {
  const int64_t value = settingValue(config, key);
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool hasMemoryLimits(const AppConfig &config) {
  return settingInt32(config, kMemLimitActive) > 0 || settingInt32(config, kMemLimitInactive) > 0;
}

bool hasCpuWeight(const AppConfig &config) { return settingInt32(config, kNiceValue) != 0; }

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
