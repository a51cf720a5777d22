// The installed-app picker's list: entries sorted the way people sort names, and the search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrell::picker {

struct AppEntry {
  std::string id;
  std::string name;
  // An app of the machine's desktop entries names itself in English too; "" for a .app bundle.
  std::string englishName{};
  // That app's Icon value.
  std::string desktopIcon{};
  bool operator==(const AppEntry &) const = default;
};

// Negative, 0 or positive like a three-way comparison: letters without regard to case, runs of
// digits by their numeric value ("App 2" before "App 10"), everything else by code point. Names
// equal under those rules are ordered by their bytes so the order is stable between loads.
int standardCompare(std::string_view a, std::string_view b);

// The entries sorted ascending by name with standardCompare.
void sortByName(std::vector<AppEntry> &entries);

// All entries when the query is empty; otherwise, in order, those whose lower-cased name,
// English name or id contains the lower-cased query (not trimmed).
std::vector<AppEntry> filterEntries(const std::vector<AppEntry> &entries, std::string_view query);

}  // namespace vantrell::picker
