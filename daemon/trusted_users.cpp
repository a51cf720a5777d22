#include "trusted_users.h"

#include <sys/stat.h>

#include "preferences_folder.h"

TrustedUsers trustedUsers() {
  TrustedUsers users;
  // The folder as the daemon holds it: a link in its place names no owner to trust.
  const PreferencesFolderPtr folder = preferencesFolder();
  struct stat info {};
  if (folder && fstat(folder->fd, &info) == 0) users.folderOwner = info.st_uid;
  return users;
}
