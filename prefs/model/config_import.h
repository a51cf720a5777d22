// Which picked files the pane accepts as a configuration to import.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "configuration.h"

namespace vantrell::backup {

// Larger uploads are refused before they are read.
constexpr size_t kMaxImportBytes = 1024 * 1024;

// The `AppConfigs` of a parsed file when the root is a dictionary holding `AppConfigs` as a
// dictionary whose entries are all dictionaries; none otherwise.
std::optional<plist::Dictionary> importableAppConfigs(const plist::Value &root);

// The same for a file of any property-list form; none when it is missing, not a regular file,
// larger than kMaxImportBytes or unreadable (the shared reader's nesting caps apply).
std::optional<plist::Dictionary> readImportableAppConfigs(const std::string &path);

}  // namespace vantrell::backup
