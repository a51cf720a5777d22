/*
 * Loads the configuration into a dictionary, then answers single settings from it with a fallback
 * in place of an error. The readers take the dictionary, not the path, so settings read from one
 * load belong to the same snapshot.
 */
#include "configuration.h"

#include "plist_file.h"

namespace vantrell {

plist::Dictionary readConfiguration(const std::string &path) { return plist::readDictionaryFile(path); }

bool isEnabled(const plist::Dictionary &config) {
  const plist::Value *enabled = plist::find(config, kEnabled);
  return enabled != nullptr && enabled->boolValue();
}

std::vector<std::pair<std::string, AppConfig>> appConfigs(const plist::Dictionary &config) {
  std::vector<std::pair<std::string, AppConfig>> targets;
  const plist::Dictionary *configs = plist::findDictionary(config, kAppConfigs);
  if (configs == nullptr) return targets;
  for (const auto &[name, entry] : *configs) {
    // The AppConfig is built only from a dictionary, so no target starts from another kind.
    if (const plist::Dictionary *appConfig = entry.asDictionary()) targets.emplace_back(name, AppConfig(*appConfig));
  }
  return targets;
}

int64_t logSizeLimit(const plist::Dictionary &config) {
  const plist::Value *limit = plist::find(config, kLogSizeLimit);
  if (limit == nullptr) return kDefaultLogSizeLimit;
  // A stored 0 passes through; value_or replaces only a missing reading.
  return limit->integerValue().value_or(kDefaultLogSizeLimit);
}

int64_t sortBy(const plist::Dictionary &config) {
  const plist::Value *order = plist::find(config, kSortBy);
  return order == nullptr ? 0 : order->integerValue().value_or(0);
}

}  // namespace vantrell
