// The target rows' content, apart from any view: the two-line subtitle, the search filter, the
// order chosen by `SortBy`, and the row title. Values of the wrong kind (from an imported or
// hand-edited file) are shown as their text or as missing, never stop the list.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "configuration.h"

namespace vantrell::rows {

// "<status line>\n<settings line>". `statusEntry` is the status file's entry for the target, or
// null when there is none (no file, or no entry).
std::string targetSubtitle(const AppConfig &config, const plist::Dictionary *statusEntry);

// "<remark> (<name>)" when the remark is non-empty text, else the name.
std::string targetTitle(const std::string &name, const AppConfig &config);

// Whether the target passes a search for `searchText` (already lower-case): its lower-cased name,
// or its lower-cased remark, contains the text. An empty search text passes everything.
bool passesSearchFilter(const std::string &name, const AppConfig &config, const std::string &searchText);

// The target names ordered for `sortBy`: 2 by jetsam priority (higher first), 1 by nice value
// (lower first), anything else by priority, then nice value; ties by name in the Chinese collation
// without regard to case (name_collation.h).
// A missing priority, and -1, count as -999; a missing nice value counts as 20.
std::vector<std::string> orderedTargetNames(int64_t sortBy, const std::vector<std::pair<std::string, AppConfig>> &targets);

}  // namespace vantrell::rows
