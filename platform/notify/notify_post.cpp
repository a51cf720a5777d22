#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "notify.h"
#include "notify_folder.h"

namespace {

bool isSocket(int folderFd, const dirent &entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_SOCK;
  struct stat info {};
  return fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

uint32_t notify_post(const char *name) {
  if (name == nullptr || name[0] == '\0') return NOTIFY_STATUS_FAILED;
  const int folderFd = notify_detail::openNameFolder(name, false);
  if (folderFd < 0) return errno == ENOENT ? NOTIFY_STATUS_OK : NOTIFY_STATUS_FAILED;
  DIR *folder = fdopendir(folderFd);
  if (folder == nullptr) {
    close(folderFd);
    return NOTIFY_STATUS_FAILED;
  }
  const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sender < 0) {
    closedir(folder);
    return NOTIFY_STATUS_FAILED;
  }

  static const char kByte = 1;
  while (const dirent *entry = readdir(folder)) {
    sockaddr_un address;
    if (!isSocket(folderFd, *entry) || !notify_detail::socketAddress(folderFd, entry->d_name, address)) continue;
    // A full receive queue (EAGAIN) already holds a wake-up for that registration.
    if (sendto(sender, &kByte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
               sizeof address) < 0 &&
        errno == ECONNREFUSED) {
      // Nobody is bound to it any more: its process is gone. Another user's post may lack the
      // right to remove it; the owner's next post will.
      unlinkat(folderFd, entry->d_name, 0);
    }
  }
  close(sender);
  closedir(folder);
  return NOTIFY_STATUS_OK;
}
