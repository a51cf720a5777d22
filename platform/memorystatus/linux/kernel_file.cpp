/*
 * Small helpers for kernel text files: a write that either takes the whole text or fails, and the
 * joining and splitting of paths and lists.
 */
#include "kernel_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "unique_fd.h"

namespace memorystatus_linux {

bool writeKernelFile(const std::string &path, const std::string &text) {
  // Without O_CREAT a missing file is an error, which callers use to tell that a process or cgroup
  // is gone.
  const linux_util::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return false;
  ssize_t written;
  do {
    written = write(fd.get(), text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return false;
  if (static_cast<size_t>(written) != text.size()) {
    // A short write sets no errno, so one is supplied for the caller.
    errno = EIO;
    return false;
  }
  return true;
}

std::string joinPath(const std::string &folder, const std::string &name) {
  if (folder.empty() || folder.back() != '/') return folder + "/" + name;
  return folder + name;
}

// Empty parts between separators are kept, but none follows a final separator: "a\nb\n" gives two
// parts, and an empty text gives none.
std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

}  // namespace memorystatus_linux
