// The configuration as the root page's status refresh sees it: read again only when the file is
// another one (device and inode: every write replaces it) or its size or modification time
// changed, so a refresh with the file unchanged costs one stat instead of a parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "file_identity.h"
#include "plist_value.h"

namespace vantrell::pane {

class KeptConfiguration {
 public:
  // The file's dictionary as it is now (empty when it is missing or unreadable).
  const plist::Dictionary &current(const std::string &path);
  // How many times the file has been read so far: another count, another dictionary.
  uint64_t reads() const { return reads_; }

 private:
  std::string path_;
  std::optional<FileIdentity> identity_;  // none before the first read
  plist::Dictionary config_;
  uint64_t reads_ = 0;
};

}  // namespace vantrell::pane
