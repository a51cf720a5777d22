#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "notify.h"
#include "notify_folder.h"
#include "unique_dir.h"

namespace {

bool isSocket(int folderFd, const dirent &entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_SOCK;
  struct stat info {};
  return fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

uint32_t notify_post(const char *name) {
  if (name == nullptr || name[0] == '\0') return NOTIFY_STATUS_FAILED;
  linux_util::UniqueFd folderDescriptor(notify_detail::openNameFolder(name, false));
  if (!folderDescriptor) return errno == ENOENT ? NOTIFY_STATUS_OK : NOTIFY_STATUS_FAILED;
  const int folderFd = folderDescriptor.get();
  linux_util::Result<linux_util::UniqueDir> folder = linux_util::UniqueDir::adopt(std::move(folderDescriptor));
  if (!folder) return NOTIFY_STATUS_FAILED;
  const linux_util::UniqueFd sender(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sender) return NOTIFY_STATUS_FAILED;

  static const char kByte = 1;
  while (const dirent *entry = folder->next()) {
    sockaddr_un address;
    if (!isSocket(folderFd, *entry) || !notify_detail::socketAddress(folderFd, entry->d_name, address)) continue;
    // A full receive queue (EAGAIN) already holds a wake-up for that registration.
    if (sendto(sender.get(), &kByte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
               sizeof address) < 0 &&
        errno == ECONNREFUSED) {
      // Nobody is bound to it any more: its process is gone. Another user's post may lack the
      // right to remove it; the owner's next post will.
      unlinkat(folderFd, entry->d_name, 0);
    }
  }
  return NOTIFY_STATUS_OK;
}
