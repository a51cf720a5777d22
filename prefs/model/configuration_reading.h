// The configuration as the root page's status refresh sees it: read again only when the file is
// another one (device and inode: every write replaces it) or its size or modification time
// changed, so a refresh with the file unchanged costs one stat instead of a parse.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "plist_value.h"

namespace vantrell::pane {

class KeptConfiguration {
 public:
  // The file's dictionary as it is now (empty when it is missing or unreadable).
  const plist::Dictionary &current(const std::string &path);

 private:
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const Identity &other) const;
  };
  static Identity identityOf(const std::string &path);

  std::string path_;
  std::optional<Identity> identity_;  // none before the first read
  plist::Dictionary config_;
};

}  // namespace vantrell::pane
