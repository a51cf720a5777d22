// The readings every configuration value goes through: text, integer and truth.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plist_value.h"

using plist::Value;

// Text without leading digits reads as 0, while containers, data and the empty value give nullopt,
// so a caller can tell "not a number at all" from zero. Reals are cut towards zero (-12.9 gives
// -12), and numbers out of range stop at the nearest int64_t limit instead of wrapping.
TEST(PlistValueReadings, IntegerValueOfEveryKind) {
  const struct {
    Value value;
    std::optional<int64_t> expected;
  } cases[] = {
      {Value(30), 30},
      {Value(int64_t(-5)), -5},
      {Value(true), 1},
      {Value(false), 0},
      {Value(12.9), 12},
      {Value(-12.9), -12},
      {Value(std::nan("")), 0},
      {Value(1e300), std::numeric_limits<int64_t>::max()},
      {Value("30"), 30},
      {Value("  \t-42abc"), -42},
      {Value("+7"), 7},
      {Value("abc"), 0},
      {Value(""), 0},
      {Value("- 5"), 0},
      {Value("99999999999999999999"), std::numeric_limits<int64_t>::max()},
      {Value("-99999999999999999999"), std::numeric_limits<int64_t>::min()},
      {Value("-9223372036854775808"), std::numeric_limits<int64_t>::min()},
      {Value(std::numeric_limits<uint64_t>::max()), std::numeric_limits<int64_t>::max()},
      {Value(plist::Dictionary{}), std::nullopt},
      {Value(plist::Data{{1, 2}}), std::nullopt},
      {Value(), std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.value.integerValue(), c.expected) << "text form: '" << c.value.text() << "'";
  }
}

// Kinds without a text form give an empty string, the same as a real empty string, so the result
// alone does not tell them apart. A whole real loses its fraction: 30.0 gives "30".
TEST(PlistValueReadings, TextOfEveryKind) {
  const struct {
    Value value;
    const char *expected;
  } cases[] = {
      {Value("微信"), "微信"},  {Value(-19), "-19"},          {Value(true), "1"},
      {Value(false), "0"},      {Value(30.0), "30"},          {Value(0.1), "0.1"},
      {Value(""), ""},          {Value(plist::Array{}), ""},  {Value(plist::Date{5}), ""},
      {Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.value.text(), c.expected);
}

// Text counts as true for YES, true or a nonzero number: " 007" passes after its space and zeros.
// A dictionary is false even when it has entries.
TEST(PlistValueReadings, TruthOfEveryKind) {
  const struct {
    Value value;
    bool expected;
  } cases[] = {
      {Value(true), true},    {Value(false), false},  {Value(2), true},      {Value(0), false},
      {Value(0.5), true},     {Value("YES"), true},   {Value("true"), true}, {Value(" 007"), true},
      {Value("-1"), true},    {Value("no"), false},   {Value("0"), false},   {Value(""), false},
      {Value("false"), false}, {Value(plist::Dictionary{{"a", 1}}), false},
  };
  for (const auto &c : cases) EXPECT_EQ(c.value.boolValue(), c.expected) << c.value.text();
}

TEST(PlistValueReadings, LookupsNeverThrow) {
  const plist::Dictionary dict{{"inner", plist::Dictionary{{"x", 1}}}, {"scalar", 3}};
  EXPECT_EQ(plist::find(dict, "missing"), nullptr);
  // Asserted on its own so that the null on the next line can only come from the type, not from a
  // missing key.
  ASSERT_NE(plist::find(dict, "scalar"), nullptr);
  EXPECT_EQ(plist::findDictionary(dict, "scalar"), nullptr);
  EXPECT_EQ(plist::findDictionary(dict, "missing"), nullptr);
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(plist::findDictionary(dict, "inner"), nullptr);
  EXPECT_EQ(plist::findDictionary(dict, "inner")->size(), 1u);
}

TEST(PlistValueEquality, SameContentIsEqualNaNIncluded) {
  const double nan = std::nan("");
  const Value withNaN = plist::Dictionary{{"t", plist::Dictionary{{"r", nan}, {"d", plist::Date{nan}}}}};
  EXPECT_EQ(withNaN, withNaN);
  // The sign of a NaN does not count either.
  EXPECT_EQ(Value(nan), Value(-nan));
  EXPECT_NE(Value(nan), Value(0.0));
  // One form per integer: an unsigned that fits is the same value as the signed one.
  EXPECT_EQ(Value(uint64_t(5)), Value(5));
  // Non-null shows that 5 is held in the signed form; above INT64_MAX, where the signed form
  // cannot hold the number, asInteger gives null.
  EXPECT_NE(Value(uint64_t(5)).asInteger(), nullptr);
  EXPECT_NE(Value(std::numeric_limits<uint64_t>::max()), Value(int64_t(-1)));
  EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).asInteger(), nullptr);
  // Equality compares kinds before content, although integerValue reads true as 1 as well.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(1), Value(true));
}
