/*
 * Replaces a property list file in one step, so a reader of the name finds the old content or the
 * new, not a half-written mix. The path form splits its argument, opens the folder and hands over
 * to the descriptor form, which does the writing. The temporary names follow one pattern, shared
 * by their maker and isTemporaryOf, so leftovers can be recognised later.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "plist_file.h"
#include "regular_file.h"

namespace plist {
namespace {

// Root writes on behalf of the user who owns the folder (the pane runs as that user), so the
// file must stay theirs.
bool giveFolderOwner(int fd, int folderFd) {
  // Without root the file keeps the owner it was created with, and the folder is not examined.
  if (geteuid() != 0) return true;
  struct stat info {};
  if (fstat(folderFd, &info) != 0) return false;
  return fchown(fd, info.st_uid, info.st_gid) == 0;
}

bool isPlainName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

constexpr size_t kTemporaryUniqueLength = 6;

std::string temporaryPrefixOf(const std::string &name) { return "." + name + "."; }

// A new file ".NAME.XXXXXX" beside `name` that nobody else had: never an existing file or link.
int createTemporary(int folderFd, const std::string &name, std::string &temporary) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kTemporaryUniqueLength];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -1;
    temporary = temporaryPrefixOf(name);
    for (unsigned char r : random) temporary.push_back(kLetters[r % (sizeof kLetters - 1)]);
    const int fd = openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool isTemporaryOf(const std::string &entry, const std::string &name) {
  const std::string prefix = temporaryPrefixOf(name);
  // Prefix and length decide, not the six characters themselves: for "a.plist" the prefix
  // ".a.plist." has 9, so a match has 15.
  return entry.size() == prefix.size() + kTemporaryUniqueLength && entry.compare(0, prefix.size(), prefix) == 0;
}

bool writeFileAtomicallyAt(int folderFd, const std::string &name, const Value &value, mode_t mode) {
  // A bad name skips building the XML and fails with the same EINVAL as an unwritable value.
  const std::string xml = isPlainName(name) ? toXml(value) : std::string();
  if (xml.empty()) {
    errno = EINVAL;
    return false;
  }

  std::string temporary;
  const int fd = createTemporary(folderFd, name, temporary);
  if (fd < 0) return false;
  // fsync precedes the rename so that the name does not come to point at data still missing from
  // disk. fchmod sets the exact mode, which the umask would trim at creation.
  bool ok = vantrell::writeAll(fd, xml) && fsync(fd) == 0 && fchmod(fd, mode) == 0 && giveFolderOwner(fd, folderFd);
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    // Callers say why a write failed: the clean-up must not change the reason.
    unlinkat(folderFd, temporary.c_str(), 0);
    errno = error;
  }
  return ok;
}

bool writeFileAtomically(const std::string &path, const Value &value, mode_t mode) {
  const size_t slash = path.find_last_of('/');
  // "a.plist" gives folder ".", "/a.plist" gives "/", and "/x/a.plist" gives "/x". A path ending
  // in '/' leaves an empty name, which isPlainName refuses.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  const bool ok = writeFileAtomicallyAt(folderFd, name, value, mode);
  close(folderFd);
  return ok;
}

}  // namespace plist
