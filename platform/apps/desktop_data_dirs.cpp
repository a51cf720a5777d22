/*
 * Builds the ordered list of data folders from three environment values and two fixed export
 * folders. Each path goes through add(), which drops relative ones and duplicates, while dataDir()
 * decides from the path alone which kind it is and how far its links may lead. The order of the
 * add() calls is the order of precedence.
 */
#include "desktop_data_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace apps {
namespace {

constexpr std::string_view kFlatpakExports = "/exports/share";
constexpr const char *kSystemFlatpakExports = "/var/lib/flatpak/exports/share";
constexpr const char *kSnapExports = "/var/lib/snapd/desktop";

// A lone "/" is kept, so the root folder does not turn into an empty path.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

DesktopDataDir dataDir(std::string path) {
  path = withoutTrailingSlashes(std::move(path));
  // Any flatpak installation's exports (the system's, a user's): <installation>/exports/share.
  const bool flatpak = path.size() > kFlatpakExports.size() && path.ends_with(kFlatpakExports) &&
                       std::string_view(path).substr(0, path.size() - kFlatpakExports.size()).ends_with("/flatpak");
  if (flatpak) {
    // Copied out before path is moved from. For /home/u/.local/share/flatpak/exports/share the
    // link root is /home/u/.local/share/flatpak.
    std::string installation = path.substr(0, path.size() - kFlatpakExports.size());
    return {std::move(path), std::move(installation), DesktopDataDir::Kind::FlatpakExports};
  }
  const DesktopDataDir::Kind kind = path == kSnapExports ? DesktopDataDir::Kind::SnapExports : DesktopDataDir::Kind::Plain;
  std::string linkRoot = path;
  return {std::move(path), std::move(linkRoot), kind};
}

void add(std::vector<DesktopDataDir> &dirs, std::string_view path) {
  if (path.empty() || path.front() != '/') return;
  DesktopDataDir dir = dataDir(std::string(path));
  // Compared after the trailing slashes are gone, so /usr/share/ and /usr/share count as one
  // folder and the first place is kept.
  if (std::none_of(dirs.begin(), dirs.end(), [&](const DesktopDataDir &d) { return d.path == dir.path; }))
    dirs.push_back(std::move(dir));
}

}  // namespace

std::vector<DesktopDataDir> desktopDataDirsFrom(const char *dataHome, const char *home, const char *dataDirs) {
  std::vector<DesktopDataDir> dirs;
  if (dataHome != nullptr && dataHome[0] == '/') {
    add(dirs, dataHome);
  } else if (home != nullptr && home[0] == '/') {
    add(dirs, std::string(home) + "/.local/share");
  }
  std::string_view list = dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const size_t colon = list.find(':');
    // Without a colon substr takes the rest of the list. An empty item, as in "/a::/b", is dropped
    // by add().
    add(dirs, list.substr(0, colon));
    list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
  }
  add(dirs, kSystemFlatpakExports);
  add(dirs, kSnapExports);
  return dirs;
}

std::vector<DesktopDataDir> desktopDataDirs() {
  const char *home = std::getenv("HOME");
  // Without HOME, the account's own folder.
  if (home == nullptr || home[0] != '/') {
    // pw_dir points into storage that a later passwd lookup may overwrite; it is used just below,
    // before any other lookup.
    if (const passwd *account = getpwuid(getuid())) home = account->pw_dir;
  }
  return desktopDataDirsFrom(std::getenv("XDG_DATA_HOME"), home, std::getenv("XDG_DATA_DIRS"));
}

}  // namespace apps
