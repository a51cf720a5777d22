#include "configuration_reading.h"

#include "configuration.h"

namespace vantrell::pane {

const plist::Dictionary &KeptConfiguration::current(const std::string &path) {
  // Looked at before the read: a change while reading is then seen at the next refresh.
  const FileIdentity identity = fileIdentityOf(path);
  if (path == path_ && identity_ && *identity_ == identity) return config_;
  config_ = vantrell::readConfiguration(path);
  path_ = path;
  identity_ = identity;
  ++reads_;
  return config_;
}

}  // namespace vantrell::pane
