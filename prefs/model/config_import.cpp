#include "config_import.h"

#include <sys/stat.h>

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
  // Checked here as well as by the reader, so an oversized upload is never read at all.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kMaxImportBytes)) {
    return std::nullopt;
  }
  return importableAppConfigs(plist::readFile(path, kMaxImportBytes));
}

}  // namespace vantrell::backup
