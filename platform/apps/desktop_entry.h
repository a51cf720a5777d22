// The [Desktop Entry] group of a .desktop file (a keyfile), read into what the app picker needs.
//
// Contract:
//  - Only the lines of the [Desktop Entry] group count: `Key=value` (spaces around '=' allowed),
//    `Key[locale]=value`, comments (#) and blank lines; the first of a repeated key wins. Values
//    have the keyfile escapes \s \n \t \r \\ undone.
//  - An entry is shown only when Type is Application, Name is a non-empty text, and neither
//    NoDisplay nor Hidden is true; anything else reads as none.
//  - name is Name[zh_CN], else Name[zh], else Name: the page's own Chinese. englishName is Name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace apps {

struct DesktopEntry {
  std::string name;
  std::string englishName;
  std::string icon;         // the Icon key, "" when absent
  std::string flatpakId;    // the X-Flatpak key, "" when absent
  std::string snapName;     // the X-SnapInstanceName key, "" when absent
  bool operator==(const DesktopEntry &) const = default;
};

std::optional<DesktopEntry> parseDesktopEntry(std::string_view keyfile);

}  // namespace apps
