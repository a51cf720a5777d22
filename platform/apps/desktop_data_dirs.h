// The folders that hold the machine's desktop entries (<folder>/applications) and icons
// (<folder>/icons, <folder>/pixmaps), in the order of precedence the XDG base directories give
// them: the pane user's data home ($XDG_DATA_HOME, else $HOME/.local/share), then
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share; relative entries ignored), then the
// exports of flatpak (/var/lib/flatpak/exports/share) and snap (/var/lib/snapd/desktop). Each
// folder is listed once, where it first appears.
#pragma once

#include <string>
#include <vector>

namespace apps {

struct DesktopDataDir {
  enum class Kind {
    Plain,           // apps named by their desktop id
    FlatpakExports,  // <installation>/exports/share: apps named by their flatpak id
    SnapExports,     // snapd's desktop folder: apps named by their snap
  };
  std::string path;
  // Links inside `path` are followed only while they stay below this folder: `path` itself, or
  // for flatpak the installation, whose exports are links into its app folders.
  std::string linkRoot;
  Kind kind = Kind::Plain;
  bool operator==(const DesktopDataDir &) const = default;
};

// From this process's environment.
std::vector<DesktopDataDir> desktopDataDirs();
// From given values of XDG_DATA_HOME, HOME and XDG_DATA_DIRS (null: unset).
std::vector<DesktopDataDir> desktopDataDirsFrom(const char *dataHome, const char *home, const char *dataDirs);

}  // namespace apps
