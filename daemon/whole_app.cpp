#include "whole_app.h"

#include "linux_app_identifiers.h"

bool holdsWholeApp(const std::string &target, const vantrell::AppConfig &config, int32_t first,
                   const TrustedUsers &users) {
  if (config.settings().takesAllProcesses()) return true;
  // Remembered per process start: asking costs no read after the first.
  return first != 0 && linuxAppIdentifierOf(first, users) == target;
}
