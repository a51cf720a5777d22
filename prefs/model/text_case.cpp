/*
 * Lowers UTF-8 text character by character and bases a case-insensitive search on the result.
 * ASCII letters are lowered by arithmetic, other characters through a locale table that is looked
 * up once and shared by later calls.
 */
#include "text_case.h"

#include <cstdint>
#include <locale>

#include "utf8_text.h"

namespace vantrell::text {
namespace {

// The C.UTF-8 locale carries the full Unicode case tables and no language-specific rules.
const std::ctype<wchar_t> *unicodeCaseTable() {
  static const std::ctype<wchar_t> *table = []() -> const std::ctype<wchar_t> * {
    try {
      static const std::locale locale("C.UTF-8");
      // The facet belongs to the locale, which is static so that the returned pointer stays valid.
      return &std::use_facet<std::ctype<wchar_t>>(locale);
    } catch (...) {
      // Constructing the locale throws when the system lacks it; unicodeLower then lowers ASCII
      // letters only and copies other characters unchanged.
      return nullptr;
    }
  }();
  return table;
}

}  // namespace

std::string unicodeLower(std::string_view text) {
  const std::ctype<wchar_t> *table = unicodeCaseTable();
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t length = decodeUtf8At(text, at, c);
    if (length == 0) {
      out += text[at++];
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (table != nullptr) {
      appendUtf8(static_cast<char32_t>(table->tolower(static_cast<wchar_t>(c))), out);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  return unicodeLower(text).find(unicodeLower(needle)) != std::string::npos;
}

}  // namespace vantrell::text
