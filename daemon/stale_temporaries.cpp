#include "stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "plist_file.h"

void removeStaleTemporaries(int folderFd, const char *fileName) {
  // A descriptor of its own: closedir closes it, the caller's stays open.
  const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  while (const dirent *entry = readdir(dir)) {
    if (!plist::isTemporaryOf(entry->d_name, fileName)) continue;
    struct stat info {};
    // Relative to the folder and without following links: only a regular file of ours goes.
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}
