// Reading the small files of /proc, /sys and the cgroup trees. Every read is relative to a folder
// descriptor (AT_FDCWD for a whole path): a process's /proc folder pins the process, so once it is
// gone reads fail even when its pid is reused.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "errno_result.h"
#include "unique_fd.h"

namespace linux_util {

inline constexpr size_t kNoCap = SIZE_MAX;

// Opens `name` below `folder` for reading.
Result<UniqueFd> openForReading(int folder, const char *name);

// The rest of an open file. More than `cap` bytes: EFBIG, so a hostile file costs no more than
// the cap.
Result<std::string> readAll(int fd, size_t cap);
// A whole file; see readAll.
Result<std::string> readFile(int folder, const char *name, size_t cap = kNoCap);

// One read of a file that the kernel gives whole in one (a /proc file of a few lines) into
// `buffer`, NUL-terminated, so the scans that read several per process allocate nothing: its
// length. A longer file is cut to the buffer.
Result<size_t> readIntoBuffer(int folder, const char *name, std::span<char> buffer);

}  // namespace linux_util
