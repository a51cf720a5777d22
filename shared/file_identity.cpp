/*
 * Takes one stat snapshot; any stat failure, not only a missing file, returns the default
 * identity.
 */
#include "file_identity.h"

FileIdentity fileIdentityOf(const std::string &path) {
  FileIdentity identity;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return identity;
  identity.exists = true;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified = info.st_mtim;
  return identity;
}
