// Opening and reading files that another local user may have planted: a FIFO would block a plain
// open or read for ever, a device such as /dev/zero never ends, a huge file costs memory. Every
// reader of either program goes through here.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace vantrell {

// Opens `path` without blocking (O_NONBLOCK | O_CLOEXEC added to `flags`) and keeps it only when
// it is a regular file; `info` receives its fstat. -1 with errno otherwise (EINVAL for anything
// that is not a regular file).
int openRegularFile(const std::string &path, int flags, struct stat *info = nullptr);
// The same, for `name` relative to the open folder `folderFd` (AT_FDCWD for the working folder).
int openRegularFileAt(int folderFd, const std::string &name, int flags, struct stat *info = nullptr);

// The whole regular file at `path`, at most `maxSize` bytes: the size is checked before reading
// and again while reading, so a file that grows meanwhile is refused too. False (with errno) when
// missing, not a regular file, unreadable or larger (EFBIG).
bool readRegularFile(const std::string &path, size_t maxSize, std::string &out);
// The same, for `name` relative to `folderFd`, opened with `flags` (such as O_NOFOLLOW) added.
bool readRegularFileAt(int folderFd, const std::string &name, int flags, size_t maxSize, std::string &out);

// The same, for the file `relative` below the open folder `rootFd`: links are followed only while
// they stay below it (openat2's RESOLVE_BENEATH), so a link planted in a folder cannot lead out.
bool readRegularFileBeneath(int rootFd, const std::string &relative, size_t maxSize, std::string &out);

// Writes all of `bytes` to `fd`, going on after interruptions. False (with errno) when a write
// fails or writes nothing.
bool writeAll(int fd, const std::string &bytes);

}  // namespace vantrell
