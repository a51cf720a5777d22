// The icon a desktop entry names, as PNG bytes for the app picker.
//
// Contract:
//  - An icon name (no '/'; a trailing .png, .svg or .xpm is dropped) is looked up in each data
//    folder's hicolor theme (icons/hicolor/<N>x<N>/apps/<name>.png, icons/hicolor/scalable/apps/
//    <name>.svg), then in its pixmaps/ (<name>.png, <name>.svg). Preferred, each across the
//    folders in their order: the smallest PNG at least `pixels` wide, the SVG, the largest smaller
//    PNG, the pixmaps.
//  - An absolute path is taken only when it lies inside one of the data folders and ends in
//    .png or .svg.
//  - Every file is read as an app's icon is: a regular file of at most kMaxIconBytes, without
//    blocking, links followed only below the folder's link root; a PNG must start with the PNG
//    signature. An SVG is drawn at `pixels` x `pixels` (svg_icon.h). A candidate that fails is
//    passed over for the next.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop_data_dirs.h"

namespace apps {

std::optional<std::string> desktopIconPNG(const std::string &icon, const std::vector<DesktopDataDir> &dirs, int pixels);

}  // namespace apps
