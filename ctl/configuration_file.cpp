/*
 * Reads a property list through the daemon's reader and, when that yields nothing, looks at the
 * path again to put the cause in words.
 */
#include "configuration_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "plist_file.h"

namespace {

// Why the reader gave nothing for `path`.
std::string whyUnreadable(const std::string &path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (static_cast<size_t>(info.st_size) > plist::kMaxFileSize) return "larger than the readers' 8 MiB";
  return "not a property list the daemon can read";
}

}  // namespace

ConfigurationFile readConfigurationFile(const std::string &path) {
  const plist::Value root = plist::readFile(path);
  // Examined only after the read failed, so the reason describes the path at that later moment.
  if (root.isNone()) return {std::nullopt, whyUnreadable(path)};
  if (const plist::Dictionary *config = root.asDictionary()) return {*config, {}};
  return {std::nullopt, "not a configuration (its top is not a dictionary)"};
}
