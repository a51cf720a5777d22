/*
 * Opens a data folder's link root once, as a path-only descriptor, and turns names inside the
 * folder into paths below that root, so that every read starts from the descriptor.
 */
#include "data_dir_files.h"

#include <fcntl.h>

#include "regular_file.h"

namespace apps {

DataDirRoot::DataDirRoot(const DesktopDataDir &dir) {
  // When the path does not start with its link root, fd_ stays unset and read() returns false.
  if (dir.path.compare(0, dir.linkRoot.size(), dir.linkRoot) != 0) return;
  prefix_ = dir.path.substr(dir.linkRoot.size());
  while (!prefix_.empty() && prefix_.front() == '/') prefix_.erase(0, 1);
  fd_.reset(open(dir.linkRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

std::string DataDirRoot::below(std::string_view relative) const {
  return prefix_.empty() ? std::string(relative) : prefix_ + "/" + std::string(relative);
}

bool DataDirRoot::read(std::string_view relative, size_t maxSize, std::string &out) const {
  return fd_ && vantrell::readRegularFileBeneath(fd_.get(), below(relative), maxSize, out);
}

}  // namespace apps
