#include "config_import.h"

#include "plist_file.h"

namespace vantrell::backup {

std::optional<plist::Dictionary> importableAppConfigs(const plist::Value &root) {
  const plist::Dictionary *top = root.asDictionary();
  if (top == nullptr) return std::nullopt;
  const plist::Dictionary *targets = plist::findDictionary(*top, kAppConfigs);
  if (targets == nullptr) return std::nullopt;
  for (const auto &[name, config] : *targets) {
    if (config.asDictionary() == nullptr) return std::nullopt;
  }
  return *targets;
}

std::optional<plist::Dictionary> readImportableAppConfigs(const std::string &path) {
  // One non-blocking open of a regular file, its size checked before anything is read: a FIFO,
  // a device or an oversized file at the picked path is refused unread.
  return importableAppConfigs(plist::readFile(path, kMaxImportBytes));
}

}  // namespace vantrell::backup
