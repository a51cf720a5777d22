#include "trusted_users.h"

#include <sys/stat.h>

#include "configuration.h"
#include "jbroot_path.h"

TrustedUsers trustedUsers() {
  TrustedUsers users;
  const std::optional<std::string> folder = jbrootPath(std::string(vantrell::kPreferencesFolder));
  struct stat info {};
  if (folder && stat(folder->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) users.folderOwner = info.st_uid;
  return users;
}
