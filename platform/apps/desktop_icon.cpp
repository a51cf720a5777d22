/*
 * Finds an icon file and returns it as PNG bytes, by one of two ways. An absolute path is matched
 * against the data folders, while a plain name is expanded into a list of candidate paths, each
 * tried in every folder. Both end in iconFile(), where a file that is missing, too big or of the
 * wrong format gives none and the search moves on.
 */
#include "desktop_icon.h"

#include <algorithm>
#include <memory>

#include "application_workspace.h"
#include "data_dir_files.h"
#include "svg_icon.h"

namespace apps {
namespace {

// The sizes icon themes ship in hicolor.
constexpr int kThemeSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

bool isPng(const std::string &bytes) {
  static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
  return bytes.compare(0, kSignature.size(), kSignature) == 0;
}

// The file `relative` inside the data folder as PNG bytes: a PNG as it is, an SVG drawn.
std::optional<std::string> iconFile(const DataDirRoot &root, const std::string &relative, int pixels) {
  std::string bytes;
  if (!root.read(relative, kMaxIconBytes, bytes)) return std::nullopt;
  if (relative.ends_with(".svg")) return svgIconPNG(bytes, pixels);
  if (!isPng(bytes)) return std::nullopt;
  return bytes;
}

// The files to try inside each data folder, best first.
std::vector<std::string> themeCandidates(const std::string &name, int pixels) {
  std::vector<int> larger, smaller;
  // For 50 pixels, larger is 64, 72, 96 and up. Smaller is filled as 16 to 48 and reversed below,
  // so that 48 is tried first.
  for (int size : kThemeSizes) (size >= pixels ? larger : smaller).push_back(size);
  std::reverse(smaller.begin(), smaller.end());
  auto png = [&](int size) {
    const std::string side = std::to_string(size);
    return "icons/hicolor/" + side + "x" + side + "/apps/" + name + ".png";
  };
  std::vector<std::string> candidates;
  for (int size : larger) candidates.push_back(png(size));
  candidates.push_back("icons/hicolor/scalable/apps/" + name + ".svg");
  for (int size : smaller) candidates.push_back(png(size));
  candidates.push_back("pixmaps/" + name + ".png");
  candidates.push_back("pixmaps/" + name + ".svg");
  return candidates;
}

std::optional<std::string> absoluteIcon(const std::string &path, const std::vector<DesktopDataDir> &dirs, int pixels) {
  if (!path.ends_with(".png") && !path.ends_with(".svg")) return std::nullopt;
  for (const DesktopDataDir &dir : dirs) {
    // The character after the prefix must be a slash, or /usr/shared/a.png would pass as inside
    // /usr/share. The folder "/" already ends in its slash, so it is exempt here and no extra
    // character is skipped below.
    if (path.size() <= dir.path.size() + 1 || path.compare(0, dir.path.size(), dir.path) != 0 ||
        (path[dir.path.size()] != '/' && dir.path != "/")) {
      continue;
    }
    // A failed read does not end the loop, because a later folder may contain the same path under
    // a different link root.
    if (auto png = iconFile(DataDirRoot(dir), path.substr(dir.path.size() + (dir.path == "/" ? 0 : 1)), pixels))
      return png;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> desktopIconPNG(const std::string &icon, const std::vector<DesktopDataDir> &dirs, int pixels) {
  if (icon.empty() || icon.find('\0') != std::string::npos) return std::nullopt;
  if (icon.front() == '/') return absoluteIcon(icon, dirs, pixels);
  std::string name = icon;
  for (const char *extension : {".png", ".svg", ".xpm"}) {
    // All three extensions are four characters long. Other dots stay, so org.example.App is kept
    // whole.
    if (name.ends_with(extension)) name.resize(name.size() - 4);
  }
  // Checked after the extension is dropped, since ".png" leaves an empty name.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  // Each folder opened once for all its candidates.
  std::vector<std::unique_ptr<DataDirRoot>> roots;
  for (const DesktopDataDir &dir : dirs) roots.push_back(std::make_unique<DataDirRoot>(dir));
  // Candidates are the outer loop, so a better size in the last folder beats a worse one in the
  // first; folder order only decides between equals.
  for (const std::string &candidate : themeCandidates(name, pixels)) {
    for (const auto &root : roots) {
      if (auto png = iconFile(*root, candidate, pixels)) return png;
    }
  }
  return std::nullopt;
}

}  // namespace apps
