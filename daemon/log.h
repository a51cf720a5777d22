// The daemon's log lines: "[MM-dd HH:mm:ss] " in local time, then the message, written whole with
// one print to standard error (which start-up points at the log file) and flushed at once.
#pragma once

#include <cstdio>

struct LogTimestamp {
  char text[32];
};
// Now, in local time, as "MM-dd HH:mm:ss".
LogTimestamp logTimestamp();

// Writes one formatted line in one locked write and flushes it.
void writeLogLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

// logLine("[%s] [内核] ：成功\n"): `format` is a full log-line format whose first conversion is
// the timestamp; the remaining arguments fill the conversions after it.
#define logLine(format, ...) writeLogLine(format, logTimestamp().text __VA_OPT__(, ) __VA_ARGS__)

// The separator lines.
void logEqualsSeparator();
void logDashSeparator();

// Tests only: send lines to `stream` instead of standard error (null restores stderr).
void setLogStreamForTesting(FILE *stream);
