// A property-list value held in plain C++ (dictionary, array, string, integer, real, boolean,
// data, date, and the UID of keyed archives), with the readings both deliverables apply to
// configuration values.
//
// Integers span -2^63 .. 2^64-1: those that fit int64_t are held as int64_t, only larger ones as
// uint64_t, so every number has one form. Values compare equal when they hold the same thing,
// a NaN real (or date) included, so that reading an unchanged file twice gives equal values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plist {

class Value;
using Dictionary = std::map<std::string, Value>;
using Array = std::vector<Value>;

struct Data {
  std::vector<uint8_t> bytes;
  bool operator==(const Data &) const = default;
};

struct Date {
  double secondsSince2001 = 0;
  bool operator==(const Date &other) const;
};

// An object reference of a keyed archive. 32 bits wide: libplist's binary reader refuses a larger
// one.
struct Uid {
  uint32_t value = 0;
  bool operator==(const Uid &) const = default;
};

class Value {
 public:
  using Storage =
      std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Data, Date, Uid, Array, Dictionary>;

  Value() = default;
  Value(bool b) : storage_(b) {}
  Value(int v) : storage_(static_cast<int64_t>(v)) {}
  Value(int64_t v) : storage_(v) {}
  Value(uint64_t v);
  Value(double v) : storage_(v) {}
  Value(const char *s) : storage_(std::string(s)) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(Data d) : storage_(std::move(d)) {}
  Value(Date d) : storage_(d) {}
  Value(Uid u) : storage_(u) {}
  Value(Array a) : storage_(std::move(a)) {}
  Value(Dictionary d) : storage_(std::move(d)) {}

  bool isNone() const { return std::holds_alternative<std::monostate>(storage_); }
  const bool *asBool() const { return std::get_if<bool>(&storage_); }
  const int64_t *asInteger() const { return std::get_if<int64_t>(&storage_); }
  // Only integers above INT64_MAX.
  const uint64_t *asLargeUnsigned() const { return std::get_if<uint64_t>(&storage_); }
  const double *asReal() const { return std::get_if<double>(&storage_); }
  const std::string *asString() const { return std::get_if<std::string>(&storage_); }
  const Uid *asUid() const { return std::get_if<Uid>(&storage_); }
  const Array *asArray() const { return std::get_if<Array>(&storage_); }
  const Dictionary *asDictionary() const { return std::get_if<Dictionary>(&storage_); }
  Dictionary *asDictionary() { return std::get_if<Dictionary>(&storage_); }
  const Storage &storage() const { return storage_; }

  // The value as text, as a number or string prints: strings as they are, integers in decimal,
  // booleans as "1" / "0", reals in shortest form; other kinds give "".
  std::string text() const;
  // The integer reading: a number's integer part (booleans 1 / 0; integers above INT64_MAX
  // clamped to it); a string's decimal integer at its start after optional white space and sign
  // (0 when there is none; clamped to 64 bits); nullopt for other kinds.
  std::optional<int64_t> integerValue() const;
  // Truth: booleans as they are; numbers non-zero; strings starting with Y, y, T, t or a non-zero
  // digit (after white space and sign); other kinds false.
  bool boolValue() const;

  bool operator==(const Value &other) const;

 private:
  Storage storage_;
};

// Dictionary lookups that never throw: null when absent or of another kind.
const Value *find(const Dictionary &dict, const std::string &key);
const Dictionary *findDictionary(const Dictionary &dict, const std::string &key);

}  // namespace plist
