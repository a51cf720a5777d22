// Comparing target names the way the pane's (Chinese-speaking) user expects: the Chinese
// collation of ICU, which orders Han characters by pinyin and Latin letters alphabetically with
// accents, ignoring letter case.
#pragma once

#include <string>
#include <string_view>

namespace vantrell::text {

// A key whose byte order is the collation order of the names: equal keys for names that differ
// only in letter case. Text that is not valid UTF-8 counts its bad bytes as U+FFFD. Should the
// collation be unavailable, the Unicode lower case of the name stands in.
std::string nameCollationKey(std::string_view name);

}  // namespace vantrell::text
