// The mount table as /proc/self/mountinfo gives it: for each mount, the root of the file system
// it shows, where it is mounted, its file system type and its super options. The kernel writes a
// blank, tab, newline or backslash in a path as \ooo (three octal digits); they are read back.
#pragma once

#include <string>
#include <vector>

namespace memorystatus_linux {

struct Mount {
  std::string root, point, type, superOptions;
};

// The mounts of mountinfo text, in its order; a line without the separator " - " or with too few
// fields is skipped.
std::vector<Mount> parseMountinfo(const std::string &text);

}  // namespace memorystatus_linux
