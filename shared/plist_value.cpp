/*
 * Implements the comparison of Values, their readings as text, integer and truth, and lookups by
 * key. The readings visit the stored variant or try the typed accessors in turn, and strings go
 * through small parsers that share the skipping of white space and sign. Comparison never matches
 * values held as different kinds, so it relies on the constructor storing each integer in one
 * form.
 */
#include "plist_value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace plist {
namespace {

struct TextVisitor {
  std::string operator()(const std::string &s) const { return s; }
  std::string operator()(int64_t v) const { return std::to_string(v); }
  std::string operator()(uint64_t v) const { return std::to_string(v); }
  std::string operator()(bool b) const { return b ? "1" : "0"; }
  std::string operator()(double d) const {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
  }
  // The exact overloads above win over this template, so it catches the remaining kinds, the empty
  // value among them.
  template <typename Other>
  std::string operator()(const Other &) const {
    return "";
  }
};

size_t skipSpaceAndSign(const std::string &s, bool &negative) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  return i;
}

// Decimal digits at the start, saturating at the 64-bit bounds rather than wrapping.
int64_t leadingInteger(const std::string &s) {
  bool negative = false;
  size_t i = skipSpaceAndSign(s, negative);
  // The negative side reaches one further, so "-9223372036854775808" is read exactly.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const unsigned digit = unsigned(s[i] - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return int64_t(magnitude);
  // The limit 2^63 cannot be negated as an int64_t, so it maps to the minimum directly.
  return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}

int64_t integerPart(double d) {
  if (std::isnan(d)) return 0;
  // This literal rounds to 2^63 as a double, so the test catches the first value whose cast would
  // be undefined.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  // The cast drops the fraction towards zero: -2.7 gives -2.
  return int64_t(d);
}

bool stringTruth(const std::string &s) {
  bool negative = false;
  size_t i = skipSpaceAndSign(s, negative);
  while (i < s.size() && s[i] == '0') ++i;
  // Empty strings and plain zeros such as "-00" end here as false. "007" goes on to its 7 and is
  // true, while "0.5" stops at the point and is false.
  if (i == s.size()) return false;
  const char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool sameReal(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct SameVisitor {
  bool operator()(double a, double b) const { return sameReal(a, b); }
  template <typename Kind>
  bool operator()(const Kind &a, const Kind &b) const {
    return a == b;
  }
  // Chosen when the kinds differ. An integer 1 and a real 1.0 land here too, because an exact
  // template match beats converting to double.
  template <typename Kind, typename Other>
  bool operator()(const Kind &, const Other &) const {
    return false;
  }
};

}  // namespace

bool Date::operator==(const Date &other) const { return sameReal(secondsSince2001, other.secondsSince2001); }

Value::Value(uint64_t v) {
  // An unsigned 5 is stored as int64_t and so equals Value(5).
  if (v <= uint64_t(std::numeric_limits<int64_t>::max())) storage_ = int64_t(v);
  else storage_ = v;
}

// Arrays and dictionaries compare their elements through this same operator, so a NaN deep inside
// still equals itself.
bool Value::operator==(const Value &other) const { return std::visit(SameVisitor{}, storage_, other.storage_); }

std::string Value::text() const { return std::visit(TextVisitor{}, storage_); }

std::optional<int64_t> Value::integerValue() const {
  // A Value holds one kind, so at most one of these accessors succeeds and their order does not
  // affect the result.
  if (auto v = asInteger()) return *v;
  if (asLargeUnsigned()) return std::numeric_limits<int64_t>::max();
  if (auto b = asBool()) return *b ? 1 : 0;
  if (auto d = asReal()) return integerPart(*d);
  if (auto s = asString()) return leadingInteger(*s);
  return std::nullopt;
}

bool Value::boolValue() const {
  if (auto b = asBool()) return *b;
  if (auto v = asInteger()) return *v != 0;
  if (asLargeUnsigned()) return true;
  if (auto d = asReal()) return *d != 0;
  if (auto s = asString()) return stringTruth(*s);
  return false;
}

const Value *find(const Dictionary &dict, const std::string &key) {
  auto it = dict.find(key);
  // The pointer refers into `dict` and holds only while that entry exists.
  return it == dict.end() ? nullptr : &it->second;
}

const Dictionary *findDictionary(const Dictionary &dict, const std::string &key) {
  const Value *value = find(dict, key);
  return value == nullptr ? nullptr : value->asDictionary();
}

}  // namespace plist
