#include "plist_input_check.h"

#include <cstring>

namespace plist {
namespace {

// Position just after `terminator` at or after `from`, or npos when it never comes.
size_t after(const std::string &bytes, size_t from, const char *terminator) {
  const size_t at = bytes.find(terminator, from);
  return at == std::string::npos ? at : at + strlen(terminator);
}

// End of a tag starting at `from` ('<' already consumed): the position after its '>', skipping
// quoted attribute values; npos when unterminated. `selfClosing` tells whether it ended in "/>".
size_t tagEnd(const std::string &bytes, size_t from, bool &selfClosing) {
  char quote = 0;
  for (size_t i = from; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      selfClosing = i > from && bytes[i - 1] == '/';
      return i + 1;
    }
  }
  return std::string::npos;
}

// A declaration such as <!DOCTYPE ...>, whose internal subset may hold '>' inside brackets.
size_t declarationEnd(const std::string &bytes, size_t from) {
  int brackets = 0;
  for (size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == '[') ++brackets;
    else if (bytes[i] == ']' && brackets > 0) --brackets;
    else if (bytes[i] == '>' && brackets == 0) return i + 1;
  }
  return std::string::npos;
}

}  // namespace

bool xmlWithinLimits(const std::string &bytes, int maxDepth, size_t maxNodes) {
  // Never valid XML, and libplist aborts on a string holding one.
  if (bytes.find('\0') != std::string::npos) return false;
  int depth = 0;
  size_t nodes = 0;
  size_t i = 0;
  while ((i = bytes.find('<', i)) != std::string::npos) {
    if (bytes.compare(i, 4, "<!--") == 0) {
      i = after(bytes, i + 4, "-->");
    } else if (bytes.compare(i, 9, "<![CDATA[") == 0) {
      i = after(bytes, i + 9, "]]>");
    } else if (bytes.compare(i, 2, "<?") == 0) {
      i = after(bytes, i + 2, "?>");
    } else if (bytes.compare(i, 2, "<!") == 0) {
      i = declarationEnd(bytes, i + 2);
    } else if (bytes.compare(i, 2, "</") == 0) {
      i = after(bytes, i + 2, ">");
      if (depth > 0) --depth;
    } else {
      bool selfClosing = false;
      i = tagEnd(bytes, i + 1, selfClosing);
      if (++nodes > maxNodes) return false;
      if (!selfClosing && ++depth > maxDepth) return false;
    }
    if (i == std::string::npos) return false;
  }
  return true;
}

}  // namespace plist
