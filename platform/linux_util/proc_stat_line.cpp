/*
 * Splits a stat line around its name first, then walks the numeric fields behind it with one
 * cursor that nextField moves past each number it reads. The walk ends at the start time. A field
 * that is missing or does not parse fails the whole line, so a caller gets no half-filled result.
 */
#include "proc_stat_line.h"

#include "decimal.h"

namespace linux_util {
namespace {

constexpr int kStartTimeField = 22;

// The next number after `cursor`, fields being separated by blanks (the last ends the line).
template <typename Integer>
bool nextField(std::string_view text, size_t &cursor, Integer &value) {
  const size_t start = text.find_first_not_of(" \n", cursor);
  if (start == std::string_view::npos) return false;
  size_t end = text.find_first_of(" \n", start);
  if (end == std::string_view::npos) end = text.size();
  const std::optional<Integer> parsed = parseDecimal<Integer>(text.substr(start, end - start));
  if (!parsed) return false;
  value = *parsed;
  cursor = end;
  return true;
}

}  // namespace

std::optional<ProcStatLine> parseProcStatLine(std::string_view text) {
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  // The state is read at close + 2, so that index must exist: "7 (a) S" has close 4 and size 7,
  // and 6 < 7 passes here, though the missing parent then fails the loop below.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open || close + 2 >= text.size() ||
      text[close + 1] != ' ') {
    return std::nullopt;
  }
  ProcStatLine line;
  line.name = text.substr(open + 1, close - open - 1);
  line.state = text[close + 2];
  size_t cursor = close + 3;
  int64_t unused = 0;
  // Fields that are not kept are still parsed, into `unused`, because reading is what moves the
  // cursor; 4 is the first field after the state.
  for (int field = 4; field <= kStartTimeField; ++field) {
    bool read = false;
    switch (field) {
      case 4: read = nextField(text, cursor, line.parent); break;
      case 5: read = nextField(text, cursor, line.processGroup); break;
      case 7: read = nextField(text, cursor, line.terminal); break;
      case 8: read = nextField(text, cursor, line.terminalProcessGroup); break;
      case 9: read = nextField(text, cursor, line.flags); break;
      case 19: read = nextField(text, cursor, line.nice); break;
      case kStartTimeField: read = nextField(text, cursor, line.startTime); break;
      default: read = nextField(text, cursor, unused); break;
    }
    if (!read) return std::nullopt;
  }
  return line;
}

}  // namespace linux_util
