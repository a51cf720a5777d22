// The daemon's status table and its file: what was last applied to each running target.
#pragma once

#include <cstdint>
#include <string>

// pid not 0: the entry for `name` becomes {pid, nice, jetsam}; pid 0: the entry is removed. The
// whole table is then written to the status file atomically. Safe from any thread.
void updateStatusFile(const std::string &name, int32_t pid, int32_t nice, int32_t jetsam);

// Tests only: forget the table (each daemon run starts with an empty one).
void resetStatusTableForTesting();
