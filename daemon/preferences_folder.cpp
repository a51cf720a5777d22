/*
 * Keeps one open descriptor of the Preferences folder for the whole process and reaches its files
 * relative to that. Only reading the configuration looks at the path again and swaps or drops the
 * held folder; other reads and writes use what is held and open the path when nothing is.
 * folderMutex guards the state shared between threads, and openFolder takes it itself, so it must
 * be called without the lock.
 */
#include "preferences_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "configuration.h"
#include "jbroot_path.h"
#include "log.h"
#include "plist_file.h"

namespace {

// The process's: the folder its jailbreak root names, the same for any daemon object.
std::mutex folderMutex;
PreferencesFolderPtr held;
bool linkRefusalLogged = false;

// What the folder's path names now, opened without following a link in its place.
PreferencesFolderPtr openFolder() {
  const std::optional<std::string> path = preferencesPath();
  if (!path) {
    errno = ENOENT;
    return nullptr;
  }
  const int fd = open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved because lstat may overwrite it. With O_DIRECTORY a link can fail as ENOTDIR, so lstat
    // decides whether it was one.
    const int error = errno;
    struct stat info {};
    const bool isLink = lstat(path->c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    bool report = false;
    {
      std::lock_guard<std::mutex> lock(folderMutex);
      // One line per spell of refusals: the flag falls again only when a real folder opens.
      report = isLink && !linkRefusalLogged;
      if (isLink) linkRefusalLogged = true;
    }
    if (report) logLine("[%s] [守护] 偏好设置目录是符号链接，已拒绝使用: %s\n", path->c_str());
    errno = isLink ? ELOOP : error;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(folderMutex);
  linkRefusalLogged = false;
  return std::make_shared<const PreferencesFolder>(fd);
}

// Both folders are open, so neither inode number can have been reused meanwhile; a failed fstat
// counts as different.
bool sameFolder(const PreferencesFolder &a, const PreferencesFolder &b) {
  struct stat first {};
  struct stat second {};
  return fstat(a.fd, &first) == 0 && fstat(b.fd, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

PreferencesFolder::~PreferencesFolder() { close(fd); }

PreferencesFolderPtr preferencesFolder() {
  {
    std::lock_guard<std::mutex> lock(folderMutex);
    if (held) return held;
  }
  PreferencesFolderPtr opened = openFolder();
  if (!opened) return nullptr;
  std::lock_guard<std::mutex> lock(folderMutex);
  // Another thread may have stored its folder since the first look: that one stays, and ours
  // closes on return.
  if (!held) held = std::move(opened);
  return held;
}

plist::Dictionary readDaemonConfiguration() {
  PreferencesFolderPtr now = openFolder();
  {
    std::lock_guard<std::mutex> lock(folderMutex);
    // The same folder keeps its descriptor, so what is open stays what was opened once.
    if (!now || !held || !sameFolder(*now, *held)) held = now;
    // For an unchanged folder this closes the descriptor just opened. The local copy keeps the
    // folder open for the read below, even if another thread replaces the held one.
    now = held;
  }
  if (!now) return plist::Dictionary();
  plist::Value config = plist::readFileAt(now->fd, vantrell::kConfigFileName);
  if (plist::Dictionary *dictionary = config.asDictionary()) return std::move(*dictionary);
  return plist::Dictionary();
}

plist::Value readPreferencesFile(const std::string &name) {
  const PreferencesFolderPtr folder = preferencesFolder();
  return folder ? plist::readFileAt(folder->fd, name) : plist::Value();
}

bool writePreferencesFile(const std::string &name, const plist::Value &value, unsigned mode) {
  const PreferencesFolderPtr folder = preferencesFolder();
  if (!folder) return false;
  return plist::writeFileAtomicallyAt(folder->fd, name, value, mode);
}
