#include "configuration_reading.h"

#include "configuration.h"

namespace vantrell::pane {

bool KeptConfiguration::Identity::operator==(const Identity &other) const {
  return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

KeptConfiguration::Identity KeptConfiguration::identityOf(const std::string &path) {
  Identity identity;
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return identity;
  identity.exists = true;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified = info.st_mtim;
  return identity;
}

const plist::Dictionary &KeptConfiguration::current(const std::string &path) {
  // Looked at before the read: a change while reading is then seen at the next refresh.
  const Identity identity = identityOf(path);
  if (path == path_ && identity_ && *identity_ == identity) return config_;
  config_ = vantrell::readConfiguration(path);
  path_ = path;
  identity_ = identity;
  return config_;
}

}  // namespace vantrell::pane
