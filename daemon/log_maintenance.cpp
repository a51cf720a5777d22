#include "log_maintenance.h"

#include <sys/stat.h>

#include "configuration.h"
#include "jbroot_path.h"
#include "log.h"
#include "log_stream.h"

void checkLogSizeAndClearIfNeeded(const plist::Dictionary &config) {
  const int64_t threshold = vantrell::logSizeLimit(config);
  if (threshold <= 0) return;
  const std::optional<std::string> log = getPrefPath(vantrell::kLogFileName);
  if (!log) return;
  struct stat logStat {};
  if (stat(log->c_str(), &logStat) != 0 || logStat.st_size <= threshold) return;
  // Both streams keep appending after the emptying, so what follows starts at the beginning.
  if (!attachStandardStreamsToLog(*log, true)) return;
  logLine("[%s] [守护] 日志大小超过设定限制(%.1fMB)，已自动清空。\n", static_cast<double>(threshold) / 1024 / 1024);
}
