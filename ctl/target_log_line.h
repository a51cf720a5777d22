// The daemon's last log line about one target.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The log's lines, or none when it cannot be read or is larger than 64 MiB.
std::optional<std::vector<std::string>> readLogLines(const std::string &logPath);

// The last of `lines` that names `target` the way the daemon's lines do ("目标: NAME ...",
// "[守护] NAME PID:..."); none when no line does.
std::optional<std::string> lastLineAbout(const std::vector<std::string> &lines, const std::string &target);
