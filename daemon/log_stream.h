// Standard output and standard error pointed at the log file, both appending, so every write
// lands at the file's current end, also after the file was emptied by us or from outside.
#pragma once

#include <string>

// Opens the log at `path` (created when missing; a symbolic link or anything but a regular file
// is refused), gives it mode 0644 and its folder's owner, and makes both standard streams write
// to it. With `empty`, the file is emptied in the same step while the stream is locked, so a
// line written meanwhile from another thread lands whole, before the emptying or after it.
// False (and the streams unchanged) when the log cannot be opened.
bool attachStandardStreamsToLog(const std::string &path, bool empty);
