#include "plist_input_check.h"

#include <cstdint>
#include <cstring>
#include <string_view>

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

// ASCII classes, whatever the locale; bytes of UTF-8 sequences may be part of a name.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool isNameChar(unsigned char c) { return isNameStart(c) || isDigit(c) || c == '.' || c == '-'; }

// Whether the '&' at `amp` opens a reference closed by ';' before `to`: "&name;", "&#digits;" or
// "&#xhexdigits;".
bool referenceClosed(const std::string &bytes, size_t amp, size_t to) {
  size_t i = amp + 1;
  const auto skip = [&](bool (*allowed)(unsigned char)) {
    const size_t first = i;
    while (i < to && allowed(uint8_t(bytes[i]))) ++i;
    return i > first;
  };
  bool body = false;
  if (i + 1 < to && bytes[i] == '#' && bytes[i + 1] == 'x') {
    i += 2;
    body = skip(isHexDigit);
  } else if (i < to && bytes[i] == '#') {
    ++i;
    body = skip(isDigit);
  } else {
    body = i < to && isNameStart(uint8_t(bytes[i])) && skip(isNameChar);
  }
  return body && i < to && bytes[i] == ';';
}

bool referencesClosed(const std::string &bytes, size_t from, size_t to) {
  const std::string_view piece(bytes.data() + from, to - from);
  for (size_t amp = piece.find('&'); amp != piece.npos; amp = piece.find('&', amp + 1))
    if (!referenceClosed(bytes, from + amp, to)) return false;
  return true;
}

}  // namespace

bool xmlSafeToParse(const std::string &bytes, int maxDepth, size_t maxNodes) {
  // Never valid XML, and libplist aborts on a string holding one.
  if (bytes.find('\0') != std::string::npos) return false;
  int depth = 0;
  size_t nodes = 0;
  size_t i = 0;
  size_t textFrom = 0;
  while ((i = bytes.find('<', i)) != std::string::npos) {
    if (!referencesClosed(bytes, textFrom, i)) return false;
    const size_t start = i;
    bool tag = false;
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
      tag = true;
      if (depth > 0) --depth;
    } else {
      tag = true;
      bool selfClosing = false;
      i = tagEnd(bytes, i + 1, selfClosing);
      if (++nodes > maxNodes) return false;
      if (!selfClosing && ++depth > maxDepth) return false;
    }
    if (i == std::string::npos) return false;
    // Attribute values hold references too.
    if (tag && !referencesClosed(bytes, start, i)) return false;
    textFrom = i;
  }
  return referencesClosed(bytes, textFrom, bytes.size());
}

}  // namespace plist
