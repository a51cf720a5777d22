// The daemon's status table and its file: what was last applied to each running target.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "status_format.h"

// The table behind the file (the daemon owns one).
struct StatusTable {
  // One lock around the table change and the write, so that files land in the order the table
  // changed and each is one whole state of it.
  std::mutex lock;
  std::map<std::string, vantrell::StatusEntry> entries;
  // Every change counts, also one that leaves the table as it was: the file is always rewritten.
  bool unwritten = false;
};

// pid not 0: the entry for `name` becomes {pid, nice, jetsam}, keeping the count of processes held
// while the first process is the same; pid 0: the entry is removed. The
// whole table is then written to the status file atomically: at once, or, inside a
// StatusFileBatch, when the batch ends. Safe from any thread.
void updateStatusFile(const std::string &name, int32_t pid, int32_t nice, int32_t jetsam);

// How many processes the target holds, on its entry (none: nothing happens); written as above.
void updateStatusProcessCount(const std::string &name, int32_t count);

// While one lives, updateStatusFile on this thread only changes the table; when the outermost
// ends, the table is written once if anything changed since the last write that succeeded. So a
// failed write (a full disk) is tried again at the next pass or tick even when nothing else
// changed there.
class StatusFileBatch {
 public:
  StatusFileBatch();
  ~StatusFileBatch();
  StatusFileBatch(const StatusFileBatch &) = delete;
  StatusFileBatch &operator=(const StatusFileBatch &) = delete;
};

// At start: temporary files of the status file that a killed daemon left behind are removed.
void removeStaleStatusFileTemporaries();
