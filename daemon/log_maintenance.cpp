#include "log_maintenance.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <limits>

#include "configuration.h"
#include "log.h"
#include "log_stream.h"
#include "preferences_folder.h"

namespace {

constexpr int64_t kNotReadYet = std::numeric_limits<int64_t>::min();
// The process's, as the log's stream is: the limit last read for the log it writes to.
std::atomic<int64_t> lastLimit{kNotReadYet};

bool logSize(off_t &size) {
  const PreferencesFolderPtr folder = preferencesFolder();
  struct stat logStat {};
  if (!folder || fstatat(folder->fd, vantrell::kLogFileName, &logStat, AT_SYMLINK_NOFOLLOW) != 0) return false;
  size = logStat.st_size;
  return true;
}

void clearIfOver(int64_t threshold) {
  lastLimit.store(threshold);
  off_t size = 0;
  if (threshold <= 0 || !logSize(size) || size <= threshold) return;
  // Both streams keep appending after the emptying, so what follows starts at the beginning.
  if (!attachStandardStreamsToLog(true)) return;
  logLine("[%s] [守护] 日志大小超过设定限制(%.1fMB)，已自动清空。\n", static_cast<double>(threshold) / 1024 / 1024);
}

}  // namespace

void checkLogSizeAndClearIfNeeded(const plist::Dictionary &config) {
  reattachLogIfMoved();
  clearIfOver(vantrell::logSizeLimit(config));
}

void checkLogSizeAndClearIfNeeded() {
  reattachLogIfMoved();
  const int64_t known = lastLimit.load();
  if (known != kNotReadYet) {
    off_t size = 0;
    if (known <= 0 || !logSize(size) || size <= known) return;
  }
  clearIfOver(vantrell::logSizeLimit(readDaemonConfiguration()));
}
