/*
 * Formats log lines and writes each in one piece to standard error or to a stream set for tests. A
 * line is built completely in memory before the stream is locked, then written and flushed under
 * that lock. The target stream is looked up anew for every line.
 */
#include "log.h"

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <string>

namespace {
// The process's: one stream serves whatever writes lines in it.
std::atomic<FILE *> testStream{nullptr};
}

LogTimestamp logTimestamp() {
  LogTimestamp stamp{};
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  strftime(stamp.text, sizeof stamp.text, "%m-%d %H:%M:%S", &local);
  return stamp;
}

void writeLogLine(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_list copy;
  va_copy(copy, args);
  char small[512];
  std::string line;
  int needed = vsnprintf(small, sizeof small, format, args);
  if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
    line.assign(small, static_cast<size_t>(needed));
  } else if (needed > 0) {
    // One extra byte for the terminator, trimmed afterwards: a 600-character line gets 601 bytes,
    // then shrinks to 600. A formatting error leaves the line empty.
    line.resize(static_cast<size_t>(needed) + 1);
    vsnprintf(line.data(), line.size(), format, copy);
    line.resize(static_cast<size_t>(needed));
  }
  va_end(copy);
  va_end(args);

  FILE *out = testStream.load();
  if (out == nullptr) out = stderr;
  // One locked write per line keeps lines from the main thread and both queues whole.
  flockfile(out);
  fwrite(line.data(), 1, line.size(), out);
  fflush(out);
  funlockfile(out);
}

void logEqualsSeparator() { logLine("[%s] ========================================\n"); }

void logDashSeparator() { logLine("[%s] ----------------------------------------\n"); }

void setLogStreamForTesting(FILE *stream) { testStream.store(stream); }
