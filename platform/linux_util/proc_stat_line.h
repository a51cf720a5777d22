// /proc/PID/stat: "pid (name) S ppid pgrp session tty_nr tpgid flags ..." (fields as proc(5)
// counts them). The name is the process's own choice and may hold blanks, parentheses, ") " and
// newlines, so it ends at the last ')'.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace linux_util {

struct ProcStatLine {
  std::string_view name;  // a view into the text parsed
  char state = 0;
  int64_t parent = 0;
  int64_t processGroup = 0;
  int64_t terminal = 0;
  int64_t terminalProcessGroup = 0;
  uint64_t flags = 0;  // the kernel's per-task flags
  int64_t nice = 0;
  uint64_t startTime = 0;  // clock ticks after boot
};

// Linux's per-task flag: the task has begun to exit.
constexpr uint64_t kTaskExiting = 0x4;

// The fields up to the start time; none when the text is not a stat line.
std::optional<ProcStatLine> parseProcStatLine(std::string_view text);

}  // namespace linux_util
