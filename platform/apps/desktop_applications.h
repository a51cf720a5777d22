// The apps the machine's desktop entries list, for the app picker beside the tree's .app bundles.
//
// Contract:
//  - The entries are the files ending in ".desktop" in <folder>/applications of each data folder
//    and its subfolders. An entry's desktop id is its path below applications/ with '/' turned
//    into '-' and ".desktop" dropped; the first folder that has a readable entry of an id decides
//    it, so a Hidden or NoDisplay copy in the user's folder hides the system's app.
//  - Each file is read as an Info.plist is: opened without blocking, a regular file only, at most
//    plist::kMaxFileSize bytes, links followed only below the folder's link root. A file that
//    cannot be read so is skipped. Subfolders are entered only when they are real folders.
//  - identifier is the name the daemon matches the app by: for flatpak's exports the flatpak id
//    (X-Flatpak, else the desktop id); for snap's the snap (X-SnapInstanceName, else the desktop
//    id up to its '_'); otherwise the desktop id.
//  - Listed in folder order, within a folder by path. Nothing here throws.
#pragma once

#include <string>
#include <vector>

#include "desktop_data_dirs.h"

namespace apps {

struct DesktopApplication {
  std::string identifier;
  std::string name;         // in the page's own Chinese where the entry has it
  std::string englishName;
  std::string icon;         // the entry's Icon value, "" when none
  bool operator==(const DesktopApplication &) const = default;
};

std::vector<DesktopApplication> desktopApplications(const std::vector<DesktopDataDir> &dirs);

}  // namespace apps
