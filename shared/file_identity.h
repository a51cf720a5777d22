// Which file a path named when it was looked at, and as what: device and inode (a replaced file is
// another one), size and modification time. Two equal identities mean a read then would give the
// same bytes, so a reader may keep what it read before.
#pragma once

#include <sys/stat.h>

#include <string>

struct FileIdentity {
  bool exists = false;  // false: missing or not to be looked at; the rest is then zero
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileIdentity &other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// What `path` names now, following links as a read does.
FileIdentity fileIdentityOf(const std::string &path);
