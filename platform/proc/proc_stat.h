// Reading /proc/PID/stat, shared by the calls that take a process's record, its start time and its
// identity.
#pragma once

#include "errno_result.h"
#include "libproc.h"
#include "proc_stat_line.h"

// The size of a buffer that holds any /proc/PID/stat.
constexpr size_t kProcStatSize = 1024;

// Fills pbi_comm, pbi_status, the parent, group, terminal, exiting flag, nice value and start time.
void fillFromStatLine(const linux_util::ProcStatLine &line, proc_bsdinfo &info);
// The start time counted from boot, in seconds and microseconds.
void startTimeOf(const linux_util::ProcStatLine &line, uint64_t &tvsec, uint64_t &tvusec);
// Reads /proc/PID/stat into `text` and parses it (the line's name points into `text`); the read's
// errno, or EIO when the text is not a stat line.
linux_util::Result<linux_util::ProcStatLine> readProcStat(int pid, char (&text)[kProcStatSize]);
