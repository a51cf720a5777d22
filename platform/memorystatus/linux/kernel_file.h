// Single writes of the small text files in /proc and the cgroup trees (they are read with
// linux_util::readFile), and the splitting of their text.
#pragma once

#include <string>
#include <vector>

namespace memorystatus_linux {

// Writes `text` with one write(2), as these files expect. false with errno on failure.
bool writeKernelFile(const std::string &path, const std::string &text);
// Joins a folder and a name with exactly one slash between them.
std::string joinPath(const std::string &folder, const std::string &name);
// The parts of a kernel file's text between separators (lines, fields, list items).
std::vector<std::string> split(const std::string &text, char separator);

}  // namespace memorystatus_linux
