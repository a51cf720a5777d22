// Files of one data folder, reached below its link root: a link may lead elsewhere inside the
// root but never out of it, and only regular files are read, without blocking, up to a cap.
#pragma once

#include <string>
#include <string_view>

#include "desktop_data_dirs.h"
#include "unique_fd.h"

namespace apps {

class DataDirRoot {
 public:
  explicit DataDirRoot(const DesktopDataDir &dir);

  // The open link root, -1 when it cannot be opened.
  int fd() const { return fd_.get(); }
  // `relative` (inside the data folder) as a path below the link root.
  std::string below(std::string_view relative) const;
  // The regular file `relative` inside the data folder, at most `maxSize` bytes.
  bool read(std::string_view relative, size_t maxSize, std::string &out) const;

 private:
  linux_util::UniqueFd fd_;
  std::string prefix_;  // the data folder below the link root, "" when they are one
};

}  // namespace apps
