// The shared Preferences folder, where the configuration, the status file and the log live. Its
// owner may plant a link in its place, and the root daemon must never read, write, rename or
// chown through one: the folder is opened without following a link there (a link is refused and
// logged) and every file in it is reached relative to the open folder.
#pragma once

#include <memory>
#include <string>

#include "configuration.h"
#include "plist_value.h"

// The open folder; closed when its last holder lets go.
class PreferencesFolder {
 public:
  explicit PreferencesFolder(int fd) : fd(fd) {}
  ~PreferencesFolder();
  PreferencesFolder(const PreferencesFolder &) = delete;
  PreferencesFolder &operator=(const PreferencesFolder &) = delete;

  const int fd;
};
using PreferencesFolderPtr = std::shared_ptr<const PreferencesFolder>;

// The folder as held, opened on first use and after it could not be; null (errno set) when it is
// missing or refused. Safe from any thread.
PreferencesFolderPtr preferencesFolder();

// The configuration as the folder holds it now (empty when there is none). The folder's path is
// looked at again first: a folder put in place of the held one is held instead, and a link or
// nothing there leaves the daemon without a folder until a real one is back.
plist::Dictionary readDaemonConfiguration();

// The folder's file `name` as a property list (empty when missing, unreadable or no folder).
plist::Value readPreferencesFile(const std::string &name);

// Replaces the folder's file `name` atomically, at `mode` (the shared files' by default) and owned
// by the folder's owner. False with errno.
bool writePreferencesFile(const std::string &name, const plist::Value &value,
                          unsigned mode = vantrell::kSharedFileMode);
