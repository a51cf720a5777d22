#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plist_file.h"

namespace plist {
namespace {

std::string folderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// Root writes on behalf of the user who owns the folder (the pane runs as that user), so the
// file must stay theirs.
bool giveFolderOwner(int fd, const std::string &folder) {
  if (geteuid() != 0) return true;
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return false;
  return fchown(fd, info.st_uid, info.st_gid) == 0;
}

}  // namespace

bool writeFileAtomically(const std::string &path, const Value &value, mode_t mode) {
  const std::string xml = toXml(value);
  if (xml.empty() || path.empty()) return false;

  const std::string folder = folderOf(path);
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = (folder == "/" ? "" : folder) + "/." + base + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');

  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, xml) && fsync(fd) == 0 && fchmod(fd, mode) == 0 && giveFolderOwner(fd, folder);
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.data(), path.c_str()) == 0;
  if (!ok) unlink(temp.data());
  return ok;
}

}  // namespace plist
