// UTF-8 reading and writing for texts that come from files neither program controls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrell::text {

// Length of the well-formed UTF-8 sequence at `at` (1 to 4) and its code point in `codePoint`;
// 0 when the bytes there are not well-formed (overlong, surrogate, cut short, out of range).
size_t decodeUtf8At(std::string_view text, size_t at, char32_t &codePoint);
void appendUtf8(char32_t codePoint, std::string &out);
bool isValidUtf8(std::string_view text);
// Length in UTF-16 code units of well-formed UTF-8 text (what the platform's string length counts).
size_t utf16Length(std::string_view text);

// Whether a code point is Unicode white space: the ASCII blanks and line breaks, next line, the
// no-break spaces, the typographic spaces and the ideographic space U+3000 of Chinese keyboards.
bool isWhiteSpace(char32_t codePoint);
// Bytes of white space at the start of UTF-8 text.
size_t leadingWhiteSpaceLength(std::string_view text);

}  // namespace vantrell::text
