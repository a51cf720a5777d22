// An owning directory stream (DIR*): closed once, with the descriptor under it.
#pragma once

#include <dirent.h>

#include "errno_result.h"
#include "unique_fd.h"

namespace linux_util {

class UniqueDir {
 public:
  static Result<UniqueDir> open(const char *path);
  // The stream takes the descriptor over; it is closed when the stream cannot be made.
  static Result<UniqueDir> adopt(UniqueFd fd);

  UniqueDir(UniqueDir &&other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
  UniqueDir &operator=(UniqueDir &&) = delete;
  UniqueDir(const UniqueDir &) = delete;
  UniqueDir &operator=(const UniqueDir &) = delete;
  ~UniqueDir();

  // The descriptor under the stream, for calls relative to the folder.
  int fd() const { return dirfd(dir_); }
  // The next entry, null at the end.
  const dirent *next() { return readdir(dir_); }

 private:
  explicit UniqueDir(DIR *dir) : dir_(dir) {}
  DIR *dir_;
};

}  // namespace linux_util
