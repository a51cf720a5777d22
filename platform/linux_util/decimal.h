// Integers in kernel text: the whole text is the number, or it is none (no sign where the type
// has none, no blanks, no trailing garbage, nothing beyond the type's range). Kernel files end in
// a newline, which the caller trims.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace linux_util {

template <typename Integer>
std::optional<Integer> parseDecimal(std::string_view text) {
  Integer value{};
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace linux_util
