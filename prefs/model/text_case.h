// Unicode lower-casing and case-insensitive containment for texts shown to the user.
#pragma once

#include <string>
#include <string_view>

namespace vantrell::text {

// `text` (UTF-8) with every letter in its Unicode lower case, independent of the user's locale.
// Bytes that are not valid UTF-8 are kept as they are.
std::string unicodeLower(std::string_view text);

// Whether `text` contains `needle` when both are lower-cased.
bool containsIgnoringCase(std::string_view text, std::string_view needle);

}  // namespace vantrell::text
