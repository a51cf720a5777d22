// Text forms of property-list scalars in XML: integers, reals, dates and base64 data. The readings
// accept what libplist and the devices' own writers produce; the writings round-trip exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plist_value.h"

namespace plist {

// Decimal (leading zeros are not octal) or "0x" hexadecimal after optional white space and sign,
// clamped to -2^63 .. 2^64-1; what follows the digits is ignored and no digits read as 0.
Value integerFromText(std::string_view text);
// A decimal or "nan" / "inf" / "infinity" with optional sign after white space; 0 when there is
// no number.
double realFromText(std::string_view text);
// Shortest text that reads back as the same real; "nan", "+infinity", "-infinity".
std::string textFromReal(double value);

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction of a second, then "Z"; nullopt otherwise.
std::optional<Date> dateFromText(std::string_view text);
// The same form, with a fraction only when the date has one; nullopt for dates that are not
// finite, outside the years 1 to 9999, or (a fraction of a second before 2001) without a text
// that reads back exactly.
std::optional<std::string> textFromDate(const Date &date);

// Characters outside the base64 alphabet (line breaks, tabs) are skipped; "=" ends the data.
std::vector<uint8_t> bytesFromBase64(std::string_view text);
std::string base64FromBytes(const std::vector<uint8_t> &bytes);

}  // namespace plist
