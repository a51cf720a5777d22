// Reading /proc/PID/stat, shared by the calls that take a process's record and its identity.
#pragma once

#include "libproc.h"

// Fills pbi_comm, pbi_status, the parent, group, terminal, exiting flag, nice value and start time
// from the text of /proc/PID/stat; false when the text is not one.
bool parseProcStat(const char *text, proc_bsdinfo &info);

// The size of a buffer that holds any /proc/PID/stat.
constexpr size_t kProcStatSize = 1024;
// Reads /proc/PID/stat into `text` and parses it into `info`; false with errno (the read's, or EIO
// when the text is not a stat line).
bool readProcStat(int pid, char (&text)[kProcStatSize], proc_bsdinfo &info);
