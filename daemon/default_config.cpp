#include "default_config.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "configuration.h"
#include "log.h"
#include "preferences_folder.h"

namespace {

// ENOENT: nothing there, or a link that leads nowhere. 0: a file the user put there (a link to
// something counts). Anything else: it cannot be told.
int configurationPresence(int folderFd) {
  struct stat entry {};
  if (fstatat(folderFd, vantrell::kConfigFileName, &entry, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(entry.st_mode)) return 0;
  struct stat target {};
  if (fstatat(folderFd, vantrell::kConfigFileName, &target, 0) == 0) return 0;
  return errno == ENOENT ? ENOENT : 0;
}

}  // namespace

void checkAndGenerateDefaultConfig() {
  const PreferencesFolderPtr folder = preferencesFolder();
  int error = folder ? configurationPresence(folder->fd) : errno;
  if (error == 0) return;
  // The write replaces a dangling link itself; it never writes through it.
  if (error == ENOENT) {
    if (writePreferencesFile(vantrell::kConfigFileName, vantrell::defaultPreset())) {
      logLine("[%s] [配置] 已生成默认预设参数\n");
      return;
    }
    error = errno;
  }
  logLine("[%s] [配置] 默认预设参数写入失败: %s\n", strerror(error));
}
