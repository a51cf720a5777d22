/*
 * Keeps the token and port of the last run in a small file and reads them back at the next start.
 * Both directions go through openOwnFolder() and then work relative to its descriptor, so the
 * folder that was checked is the one used even if the path changes meanwhile. Saving renames a
 * finished temporary file over the old one.
 */
#include "host_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "access_guard.h"
#include "unique_fd.h"

namespace settings {

namespace {

constexpr const char *kFileName = "session";
constexpr const char *kTemporaryName = "session.tmp";
constexpr size_t kMaxFileBytes = 256;

std::string folderPath(const std::string &jbroot) {
  std::string root = jbroot;
  // "/jb" and "/jb/" give the same path; an empty root gives one relative to the working
  // directory.
  if (!root.empty() && root.back() != '/') root += '/';
  return root + "var/run/vantrell-settings." + std::to_string(geteuid());
}

// The folder, opened without following a link, when it is ours and closed to others; none else.
linux_util::UniqueFd openOwnFolder(const std::string &jbroot, bool create) {
  const std::string path = folderPath(jbroot);
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  linux_util::UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return {};
  struct stat info {};
  // 077 covers all group and other bits: mode 0700 passes, 0750 does not.
  if (fstat(fd.get(), &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    errno = EPERM;
    return {};
  }
  return fd;
}

}  // namespace

std::optional<HostSession> loadHostSession(const std::string &jbroot) {
  const linux_util::UniqueFd folder = openOwnFolder(jbroot, false);
  if (!folder) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging when the name is a FIFO, which the S_ISREG test then
  // turns down.
  const linux_util::UniqueFd fd(openat(folder.get(), kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info {};
  // One byte more than is ever read, so the text ends in a zero for sscanf.
  char text[kMaxFileBytes + 1] = {};
  ssize_t n = -1;
  if (fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_size <= static_cast<off_t>(kMaxFileBytes))
    n = read(fd.get(), text, kMaxFileBytes);
  if (n <= 0) return std::nullopt;
  char token[80] = {};
  int port = 0;
  if (std::sscanf(text, "%79s %d", token, &port) != 2 || !isAccessToken(token) || port <= 0 || port > 65535) return std::nullopt;
  return HostSession{token, port};
}

bool saveHostSession(const std::string &jbroot, const HostSession &session) {
  const linux_util::UniqueFd folderFd = openOwnFolder(jbroot, true);
  if (!folderFd) return false;
  const int folder = folderFd.get();
  const std::string text = session.token + " " + std::to_string(session.port) + "\n";
  // A leftover from an interrupted save would make the O_EXCL open fail.
  unlinkat(folder, kTemporaryName, 0);
  linux_util::UniqueFd fd(openat(folder, kTemporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  bool ok = fd && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd) {
    // Flushed before the rename, so that the final name does not come to stand for content still
    // unwritten.
    if (fsync(fd.get()) != 0) ok = false;
    if (!fd.close()) ok = false;
  }
  ok = ok && renameat(folder, kTemporaryName, folder, kFileName) == 0;
  // The clean-up below may overwrite errno, which the caller reads.
  const int saved = errno;
  if (!ok) unlinkat(folder, kTemporaryName, 0);
  errno = saved;
  return ok;
}

}  // namespace settings
