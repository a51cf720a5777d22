/*
 * Decodes, encodes, validates and measures UTF-8. The decoder takes one sequence at a time and
 * returns its length in bytes, or 0 when it is malformed; validation and the white-space scan
 * advance by that length and stop at 0. The UTF-16 count looks only at lead bytes, so its result
 * is meaningful only for valid text.
 */
#include "utf8_text.h"

#include <cstdint>

namespace vantrell::text {

// `at` must lie inside `text`, as the lead byte is read unchecked. When 0 is returned, `codePoint`
// may hold a partial value.
size_t decodeUtf8At(std::string_view text, size_t at, char32_t &codePoint) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length;
  char32_t minimum;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Has to precede the loop, which reads the continuation bytes without a check of its own.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  // `minimum` refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values past
  // the Unicode range are refused as well.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// The caller must pass a valid code point, since nothing is checked here. 0x20AC takes three
// bytes: E2 82 AC.
void appendUtf8(char32_t c, std::string &out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    // ASCII runs dominate logs; skip them without decoding.
    if (static_cast<uint8_t>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    char32_t c;
    const size_t length = decodeUtf8At(text, at, c);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// "a" followed by U+1F600 gives 3: one unit for the letter and two for the lead byte F0.
size_t utf16Length(std::string_view text) {
  size_t units = 0;
  for (char byte : text) {
    const auto b = static_cast<uint8_t>(byte);
    if ((b & 0xC0) != 0x80) ++units;  // one unit per sequence start
    if ((b & 0xF8) == 0xF0) ++units;  // four-byte sequences need a surrogate pair
  }
  return units;
}

// The set is Unicode's White_Space property, so the zero-width space U+200B is not in it.
bool isWhiteSpace(char32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The result is a byte offset, not a character count: U+3000 before "a" gives 3. A malformed
// sequence ends the run.
size_t leadingWhiteSpaceLength(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    char32_t c = 0;
    const size_t length = decodeUtf8At(text, at, c);
    if (length == 0 || !isWhiteSpace(c)) break;
    at += length;
  }
  return at;
}

}  // namespace vantrell::text
