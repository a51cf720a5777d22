#include "notify_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "libroot_loader.h"

namespace notify_detail {
namespace {

// Folders must let another user (the settings pane) reach the sockets to post.
constexpr mode_t kFolderMode = 0755;

std::string jbrootPrefix() {
  std::string text = libroot::jbrootPrefix();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string hex(const char *name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(name); *byte != 0; ++byte) {
    out += kDigits[*byte >> 4];
    out += kDigits[*byte & 0xf];
  }
  return out;
}

// The jailbreak root itself must exist; the folders below it are made on demand.
bool makeFolders(const std::string &root, const std::string &relative) {
  std::string path = root;
  size_t start = 0;
  while (start < relative.size()) {
    const size_t end = relative.find('/', start);
    path += "/" + relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? relative.size() : end + 1;
    if (mkdir(path.c_str(), kFolderMode) == 0) {
      chmod(path.c_str(), kFolderMode);  // the creator's umask must not hide it from the pane
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string nameFolderPath(const char *name) { return jbrootPrefix() + "/var/run/notify/" + hex(name); }

int openNameFolder(const char *name, bool create) {
  // Checked here, not left to the path walk, so that a post fails the same way whether or not
  // the folders above exist yet.
  const std::string folderName = hex(name);
  if (folderName.size() > NAME_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const std::string root = jbrootPrefix();
  const std::string relative = "var/run/notify/" + folderName;
  if (create && !makeFolders(root, relative)) return -1;
  return open((root + "/" + relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool socketAddress(int folderFd, const char *entry, sockaddr_un &address) {
  address = {};
  address.sun_family = AF_UNIX;
  const int length = snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folderFd, entry);
  return length > 0 && size_t(length) < sizeof address.sun_path;
}

}  // namespace notify_detail
