/*
 * A name that parses as a number must still be above zero to count as an id.
 */
#include "proc_listing.h"

#include "decimal.h"

namespace linux_util {

std::optional<pid_t> idFromEntryName(const char *name) {
  const std::optional<pid_t> id = parseDecimal<pid_t>(name);
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

}  // namespace linux_util
