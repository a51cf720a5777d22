#include "target_log_line.h"

#include <sstream>

#include "regular_file.h"

namespace {

// A log larger than this was left to grow (LogSizeLimit 0 or less); it is not read whole.
constexpr size_t kMaxLogBytes = 64u * 1024 * 1024;

bool names(const std::string &line, const std::string &needle) { return line.find(needle) != std::string::npos; }

}  // namespace

std::optional<std::vector<std::string>> readLogLines(const std::string &logPath) {
  std::string text;
  if (!vantrell::readRegularFile(logPath, kMaxLogBytes, text)) return std::nullopt;
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::optional<std::string> lastLineAbout(const std::vector<std::string> &lines, const std::string &target) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (names(*line, "目标: " + target + " ") || names(*line, "[守护] " + target + " PID:")) return *line;
  }
  return std::nullopt;
}
