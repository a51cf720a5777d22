// The daemon's status table and its file: what was last applied to each running target.
#pragma once

#include <cstdint>
#include <string>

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

// Tests only: forget the table (each daemon run starts with an empty one).
void resetStatusTableForTesting();
