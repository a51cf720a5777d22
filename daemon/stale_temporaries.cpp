#include "stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "preferences_folder.h"

namespace {
// mkostemp's six characters.
constexpr size_t kUniqueSuffix = 6;
}  // namespace

void removeStaleTemporaries(const char *fileName) {
  const PreferencesFolderPtr folder = preferencesFolder();
  if (!folder) return;
  // A descriptor of its own: closedir closes it, the held folder stays open.
  const int fd = openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  const std::string prefix = std::string(".") + fileName + ".";
  while (const dirent *entry = readdir(dir)) {
    const size_t length = strlen(entry->d_name);
    if (length != prefix.size() + kUniqueSuffix || strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    struct stat info {};
    // Relative to the folder and without following links: only a regular file of ours goes.
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}
