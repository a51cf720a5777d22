/*
 * Cuts a library path down to its root folder, by known suffix or else by dropping two path
 * components.
 */
#include "jbroot_prefix.h"

namespace libroot {

std::string jbrootPrefixForLibrary(const std::string &library) {
  static const std::string kSuffix = "/usr/lib/libroot.so";
  if (library.size() >= kSuffix.size() && library.compare(library.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
    return library.substr(0, library.size() - kSuffix.size());
  }
  // "/a/b/x.so" gives "/a"; "/b/x.so" leaves an empty parent, hence "/".
  const std::string folder = library.substr(0, library.find_last_of('/'));
  const std::string parent = folder.substr(0, folder.find_last_of('/'));
  return parent.empty() ? "/" : parent;
}

}  // namespace libroot
