/*
 * Reads a keyfile in one pass into a map of the main group's keys, then picks the picker's fields
 * from that map. Filtering waits until the whole group is read, so the order of the keys in the
 * file does not matter.
 */
#include "desktop_entry.h"

#include <map>

namespace apps {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string unescaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash, so "\;" comes out unchanged.
      default: out += '\\', out += value[i];
    }
  }
  return out;
}

// The group's keys (with their [locale] part) and values, the first of each key kept.
std::map<std::string, std::string, std::less<>> desktopEntryGroup(std::string_view keyfile) {
  std::map<std::string, std::string, std::less<>> keys;
  bool inGroup = false;
  while (!keyfile.empty()) {
    const size_t end = keyfile.find('\n');
    const std::string_view line = trimmed(keyfile.substr(0, end));
    keyfile.remove_prefix(end == std::string_view::npos ? keyfile.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other header closes the group, so the keys of an action group such as [Desktop Action
      // new] cannot be taken for the entry's own.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    // Trimming comes before unescaping, so a space written as \s at either end survives. The split
    // is at the first '=', which leaves later ones in the value, and emplace does not replace a
    // key already there.
    keys.emplace(std::string(trimmed(line.substr(0, equals))), unescaped(trimmed(line.substr(equals + 1))));
  }
  return keys;
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string_view keyfile) {
  const auto keys = desktopEntryGroup(keyfile);
  auto value = [&](std::string_view key) -> std::string {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
  };
  if (value("Type") != "Application" || value("NoDisplay") == "true" || value("Hidden") == "true") return std::nullopt;
  DesktopEntry entry;
  entry.englishName = value("Name");
  // Name is required even where a Chinese name is present.
  if (entry.englishName.empty()) return std::nullopt;
  for (const char *key : {"Name[zh_CN]", "Name[zh]", "Name"}) {
    entry.name = value(key);
    if (!entry.name.empty()) break;
  }
  entry.icon = value("Icon");
  entry.flatpakId = value("X-Flatpak");
  entry.snapName = value("X-SnapInstanceName");
  return entry;
}

}  // namespace apps
