#include "whole_app.h"

#include "linux_app_identifiers.h"

bool holdsWholeApp(const std::string &target, const vantrell::AppConfig &config, int32_t first,
                   const TrustedUsers &users, uint64_t started) {
  if (config.settings().takesAllProcesses()) return true;
  if (first == 0) return false;
  // Remembered per process start: asking costs no read after the first, given the start.
  const std::string identifier =
      started != 0 ? linuxAppIdentifierOf(first, started, users) : linuxAppIdentifierOf(first, users);
  return identifier == target;
}
