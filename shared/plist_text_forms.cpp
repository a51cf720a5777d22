/*
 * Parses and prints the scalars of XML property lists. The readers for integers, reals and base64
 * are lenient and give a result for whatever they get, while the date reader refuses text that
 * departs from its form. Dates are seconds from the start of 2001 and pass through day-number
 * arithmetic in both directions. Reals go through from_chars and to_chars, which ignore the
 * locale, and no state is kept between calls.
 */
#include "plist_text_forms.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace plist {
namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view text, size_t i = 0) {
  while (i < text.size() && isXmlSpace(text[i])) ++i;
  return i;
}

// The base decides whether a letter counts: 'a' is 10 in base 16 but -1 in base 10, where it ends
// the number.
int digitValue(char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && unsigned(v) < base ? v : -1;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count towards the previous year, which puts the leap day at the end of
  // the counting year. 2001-01-01 becomes year 2000, era 5, day 306 of the era: 5 * 146097 + 306 -
  // 719468 = 11323.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted by 399 first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Months run from March as 0, and 153 days per five months gives their starts: April is (153 +
  // 2) / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days so that each year counts 365. The last day of an era, 146096, gives
  // (146096 - 100 + 4 - 1) / 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Adds back the year that January and February lent to the one before.
  return {int64_t(yoe) + era * 400 + (m <= 2), m, d};
}

// `month` indexes the table, so it must already be known to lie in 1 to 12.
unsigned daysInMonth(int64_t year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDays2001 = daysFromCivil(2001, 1, 1);
// The lower bound is inclusive and the upper one exclusive; both are whole seconds that a double
// holds exactly.
constexpr double kFirstSecond = double((daysFromCivil(1, 1, 1) - kDays2001) * kSecondsPerDay);
constexpr double kPastLastSecond = double((daysFromCivil(10000, 1, 1) - kDays2001) * kSecondsPerDay);

// `width` decimal digits at `at`; -1 when any is missing.
int64_t fixedDigits(std::string_view text, size_t at, size_t width) {
  if (at + width > text.size()) return -1;
  int64_t value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Value integerFromText(std::string_view text) {
  size_t i = skipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  // The prefix is consumed even when no hexadecimal digit follows, so a bare "0x" reads as 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint64_t magnitude = 0;
  for (int digit; i < text.size() && (digit = digitValue(text[i], base)) >= 0; ++i) {
    // Tested before multiplying, since unsigned overflow would wrap silently. In decimal,
    // 1844674407370955161 may still take a 5, which gives 2^64-1, but a 6 saturates.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - unsigned(digit)) / base) {
      magnitude = std::numeric_limits<uint64_t>::max();
      break;
    }
    magnitude = magnitude * base + unsigned(digit);
  }
  if (!negative) return Value(magnitude);
  // 2^63 has no positive int64_t to negate, so that magnitude and larger ones go straight to the
  // minimum.
  const uint64_t lowest = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
  if (magnitude >= lowest) return Value(std::numeric_limits<int64_t>::min());
  return Value(-int64_t(magnitude));
}

double realFromText(std::string_view text) {
  size_t i = skipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // from_chars accepts a minus of its own, so without this "+-5" would pass as a number.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0;
  double value = 0;
  const char *first = text.data() + i;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, as strtod gives.
    const std::string_view number(first, size_t(end - first));
    const size_t e = number.find_first_of("eE");
    // from_chars reports both cases with one error and leaves `value` untouched, so the exponent's
    // sign decides: "1e-999" gives 0, "1e999" infinity.
    const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    value = tiny ? 0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc()) {
    value = 0;
  }
  // Negating at the end keeps the sign of zero: "-0" gives -0.0.
  return negative ? -value : value;
}

std::string textFromReal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminator, so the length comes from its end pointer.
  return std::string(buffer, result.ptr);
}

std::optional<Date> dateFromText(std::string_view text) {
  const size_t begin = skipSpace(text);
  size_t end = text.size();
  while (end > begin && isXmlSpace(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  // YYYY-MM-DDTHH:MM:SS, then [.fraction] and Z.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text.back() != 'Z')
    return std::nullopt;
  const int64_t year = fixedDigits(text, 0, 4), month = fixedDigits(text, 5, 2), day = fixedDigits(text, 8, 2);
  const int64_t hour = fixedDigits(text, 11, 2), minute = fixedDigits(text, 14, 2), second = fixedDigits(text, 17, 2);
  // Missing digits arrive as -1, which each lower bound here rejects. The month is checked before
  // daysInMonth uses it as an index.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > int64_t(daysInMonth(year, unsigned(month))) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  double fraction = 0;
  // What stands between the seconds and the Z, such as ".25"; the minimum length of 20 keeps the
  // subtraction from wrapping.
  const std::string_view rest = text.substr(19, text.size() - 20);
  if (!rest.empty()) {
    if (rest.size() < 2 || rest[0] != '.') return std::nullopt;
    for (char c : rest.substr(1))
      if (c < '0' || c > '9') return std::nullopt;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), fraction).ptr != rest.data() + rest.size())
      return std::nullopt;
  }
  const int64_t days = daysFromCivil(year, unsigned(month), unsigned(day)) - kDays2001;
  const int64_t whole = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // "2001-01-02T00:00:01.5Z" is one day, one second and a half: 86401.5.
  return Date{double(whole) + fraction};
}

std::optional<std::string> textFromDate(const Date &date) {
  const double seconds = date.secondsSince2001;
  // Negating the whole range test also refuses NaN, for which both comparisons are false.
  if (!(seconds >= kFirstSecond && seconds < kPastLastSecond)) return std::nullopt;
  const double wholeSeconds = std::floor(seconds);
  // For -1e-20 the floor is -1 and the difference rounds to 1, so the date is refused below.
  const double fraction = seconds - wholeSeconds;
  // Within a second before 2001 the difference can be rounded; such a date has no exact text.
  if (wholeSeconds + fraction != seconds || fraction >= 1) return std::nullopt;
  const int64_t whole = int64_t(wholeSeconds);
  int64_t days = whole / kSecondsPerDay;
  int64_t secondOfDay = whole % kSecondsPerDay;
  // Division truncates towards zero, so times before 2001 leave a negative remainder: -1 becomes
  // second 86399 of day -1, which is 2000-12-31T23:59:59.
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  const Civil civil = civilFromDays(days + kDays2001);
  char buffer[96];
  snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(civil.year),
           civil.month, civil.day, static_cast<long long>(secondOfDay / 3600),
           static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
  std::string text = buffer;
  if (fraction > 0) {
    // Fixed notation of the smallest fractions runs to a few hundred digits.
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, fraction, std::chars_format::fixed);
    if (result.ec != std::errc()) return std::nullopt;
    text.append(digits + 1, result.ptr);  // ".5" from "0.5"
  }
  return text + "Z";
}

std::vector<uint8_t> bytesFromBase64(std::string_view text) {
  std::vector<uint8_t> bytes;
  // Only an estimate: unpadded "TWE" reserves nothing yet yields two bytes.
  bytes.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text) {
    if (c == '=') break;
    const int value = base64Value(c);
    if (value < 0) continue;
    // For "TWE=", T and W give 12 bits, of which the top 8 are byte 77 and 4 remain; E brings them
    // to 10, giving byte 97.
    bits = (bits << 6) | uint32_t(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes.push_back(uint8_t(bits >> bitCount));
      // Dropping the bits already written leaves at most 4, so the accumulator cannot overflow.
      // Bits still left at the end are discarded.
      bits &= (1u << bitCount) - 1;
    }
  }
  return bytes;
}

std::string base64FromBytes(const std::vector<uint8_t> &bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Adding to `i` rather than subtracting from the size keeps empty input from wrapping around.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kBase64[(group >> shift) & 63]);
  }
  // One or two bytes remain and are padded to four characters: the single byte 77 gives "TQ==", 77
  // and 97 give "TWE=".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t group = uint32_t(bytes[i]) << 16 | (two ? uint32_t(bytes[i + 1]) << 8 : 0);
    text.push_back(kBase64[(group >> 18) & 63]);
    text.push_back(kBase64[(group >> 12) & 63]);
    text.push_back(two ? kBase64[(group >> 6) & 63] : '=');
    text.push_back('=');
  }
  return text;
}

}  // namespace plist
