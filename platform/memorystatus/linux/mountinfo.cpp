/*
 * Turns mountinfo text into mounts line by line: a line is cut at its separator, both halves are
 * split at blanks, and the octal escapes in the two paths are undone.
 */
#include "mountinfo.h"

#include <cctype>
#include <cstdlib>

#include "kernel_file.h"

namespace memorystatus_linux {
namespace {

std::string unescapeMountField(const std::string &field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash: \040 is read as octal 40, a blank, while a
    // shorter tail is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && isdigit(static_cast<unsigned char>(field[i + 1]))) {
      out.push_back(static_cast<char>(strtol(field.substr(i + 1, 3).c_str(), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<Mount> parseMountinfo(const std::string &text) {
  std::vector<Mount> mounts;
  for (const std::string &line : split(text, '\n')) {
    // Optional fields come before the separator, so the fields after it are counted from it.
    size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::vector<std::string> before = split(line.substr(0, dash), ' ');
    std::vector<std::string> after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    // Unescaping must come after the split, or a blank inside a path would cut that field in two.
    mounts.push_back({unescapeMountField(before[3]), unescapeMountField(before[4]), after[0], after[2]});
  }
  return mounts;
}

}  // namespace memorystatus_linux
