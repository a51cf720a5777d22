#include "proc_listing.h"

#include <string_view>

#include "decimal.h"

namespace linux_util {

std::optional<pid_t> idFromEntryName(const char *name) {
  const std::string_view text(name);
  // Digits only: from_chars would take a sign.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const std::optional<pid_t> id = parseDecimal<pid_t>(text);
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

}  // namespace linux_util
