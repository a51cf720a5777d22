/*
 * Walks the applications folder of each data folder, in the order given, and collects the entries
 * that parse. One Scan serves all the folders: the set of ids it has seen is what lets an earlier
 * folder win over a later one. Its folder() lists, recurses and reads, and identifierOf then picks
 * the name that suits the kind of data folder.
 */
#include "desktop_applications.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "data_dir_files.h"
#include "desktop_entry.h"
#include "plist_file.h"
#include "regular_file.h"
#include "unique_dir.h"

namespace apps {
namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

// The names in the folder `relative` below `rootFd`, sorted, each with whether it is a real
// folder (a link to one is not).
std::vector<std::pair<std::string, bool>> folderEntries(int rootFd, const std::string &relative) {
  std::vector<std::pair<std::string, bool>> entries;
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
  // The open fails when the path, or a link in it, leads out of rootFd, and the folder then lists
  // as empty.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  linux_util::UniqueFd fd(static_cast<int>(syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how)));
  if (!fd) return entries;
  linux_util::Result<linux_util::UniqueDir> dir = linux_util::UniqueDir::adopt(std::move(fd));
  if (!dir) return entries;
  while (const dirent *entry = dir->next()) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    // Some filesystems do not report the type, so it is looked up. Links are not followed here
    // either, so the recursion cannot run in a circle through a link.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      folder = fstatat(dir->fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    entries.emplace_back(name, folder);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string identifierOf(const DesktopEntry &entry, const std::string &desktopId, DesktopDataDir::Kind kind) {
  switch (kind) {
    case DesktopDataDir::Kind::FlatpakExports:
      return entry.flatpakId.empty() ? desktopId : entry.flatpakId;
    case DesktopDataDir::Kind::SnapExports:
      // "foo_bar" gives "foo"; an id without '_' is kept whole, since substr then takes
      // everything.
      return entry.snapName.empty() ? desktopId.substr(0, desktopId.find('_')) : entry.snapName;
    case DesktopDataDir::Kind::Plain:
      break;
  }
  return desktopId;
}

class Scan {
 public:
  explicit Scan(std::vector<DesktopApplication> &out) : out_(out) {}

  void folder(const DesktopDataDir &dir, int rootFd, const std::string &relative, const std::string &idPrefix) {
    for (const auto &[name, isFolder] : folderEntries(rootFd, relative)) {
      const std::string path = relative + "/" + name;
      if (isFolder) {
        // The id grows with the path: applications/kde/foo.desktop becomes "kde-foo".
        folder(dir, rootFd, path, idPrefix + name + "-");
        continue;
      }
      if (name.size() <= kDesktopSuffix.size() || !name.ends_with(kDesktopSuffix)) continue;
      const std::string desktopId = idPrefix + name.substr(0, name.size() - kDesktopSuffix.size());
      // Checked before the read, so a file that an earlier folder overrides is never opened.
      if (seen_.count(desktopId) != 0) continue;
      std::string bytes;
      if (!vantrell::readRegularFileBeneath(rootFd, path, plist::kMaxFileSize, bytes)) continue;
      // Marked before parsing, so a readable entry that is hidden or malformed still blocks its id
      // in later folders. A file that could not be read has not claimed the id.
      seen_.insert(desktopId);
      if (std::optional<DesktopEntry> entry = parseDesktopEntry(bytes)) {
        out_.push_back({identifierOf(*entry, desktopId, dir.kind), std::move(entry->name),
                        std::move(entry->englishName), std::move(entry->icon)});
      }
    }
  }

 private:
  std::vector<DesktopApplication> &out_;
  std::set<std::string> seen_;
};

}  // namespace

std::vector<DesktopApplication> desktopApplications(const std::vector<DesktopDataDir> &dirs) {
  std::vector<DesktopApplication> apps;
  Scan scan(apps);
  for (const DesktopDataDir &dir : dirs) {
    const DataDirRoot root(dir);
    // below() adds the way from the link root: for a flatpak installation this is
    // exports/share/applications.
    if (root.fd() >= 0) scan.folder(dir, root.fd(), root.below("applications"), "");
  }
  return apps;
}

}  // namespace apps
