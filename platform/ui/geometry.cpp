/*
 * Estimates text size from fixed per-character widths instead of real font metrics, and converts
 * between UTF-8 and UTF-16 positions. Everything steps through nextCodePoint, so measuring and
 * counting agree on what one character is.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Decodes one UTF-8 sequence at `i`, advancing it; invalid bytes count as one code point each.
char32_t nextCodePoint(std::string_view s, size_t &i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  // The caller guarantees i < s.size(). A sequence cut off by the end yields its lead byte alone;
  // for ASCII the added 1 keeps this test false.
  if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
    ++i;
    return c;
  }
  // The mask keeps the lead byte's payload: E4 B8 AD gives 4, then 0x138, then 0x4E2D.
  char32_t cp = extra == 0 ? c : c & (0x3f >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xc0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (cc & 0x3f);
  }
  i += extra + 1;
  return cp;
}

// A typical advance of one character, in units of the font size.
double advance(char32_t cp, bool monospaced) {
  if (cp >= 0x1100 && (cp <= 0x115f || (cp >= 0x2e80 && cp <= 0xa4cf) || (cp >= 0xac00 && cp <= 0xd7a3) ||
                       (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0xfe30 && cp <= 0xfe4f) ||
                       (cp >= 0xff00 && cp <= 0xff60) || (cp >= 0x1f300 && cp <= 0x1faff)))
    return 1.0;
  if (monospaced) return 0.6;
  if (cp == ' ') return 0.28;
  if (cp >= 'A' && cp <= 'Z') return 0.65;
  return 0.52;
}

}  // namespace

Rect boundingRectWithSize(std::string_view text, Size size, unsigned options, const Font &font) {
  const double lineHeight = std::ceil(font.pointSize * 1.2);
  const double maxWidth = size.width > 0 ? size.width : 1e300;
  const bool wraps = (options & kStringDrawingUsesLineFragmentOrigin) != 0;
  double widest = 0, lineWidth = 0;
  int lines = 1;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = nextCodePoint(text, i);
    if (cp == '\n') {
      widest = std::max(widest, lineWidth);
      lineWidth = 0;
      ++lines;
      continue;
    }
    double w = advance(cp, font.monospaced) * font.pointSize;
    // Breaks between characters, not words. At 17 points and width 40, three wide characters give
    // two lines, 34 wide and 42 high. The last test avoids an empty line before a character wider
    // than the limit.
    if (wraps && lineWidth + w > maxWidth && lineWidth > 0) {
      widest = std::max(widest, lineWidth);
      lineWidth = 0;
      ++lines;
    }
    lineWidth += w;
  }
  widest = std::max(widest, lineWidth);
  // Without the option, newlines still split the width but add no height.
  if (!wraps) lines = 1;
  return Rect{0, 0, std::min(widest, maxWidth), std::min(lines * lineHeight, size.height > 0 ? size.height : 1e300)};
}

size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) units += nextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
  return units;
}

// A count ending inside a surrogate pair moves past the whole character; one beyond the end gives
// the text's size.
size_t utf8OffsetOfUtf16(std::string_view utf8, size_t units) {
  size_t i = 0, counted = 0;
  while (i < utf8.size() && counted < units) counted += nextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
  return i;
}

}  // namespace ui
