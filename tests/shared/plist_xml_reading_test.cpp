// The XML form as hand-edited files hold it: decimal integers whatever their leading zeros, a
// byte-order mark, every way of writing a real, text pieces, and the mistakes that make a file
// unreadable.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plist_bytes.h"
#include "plist_file.h"
#include "plist_print.h"

using plist::Array;
using plist::Data;
using plist::Date;
using plist::Dictionary;
using plist::Value;
using test_support::xmlPlist;

namespace {

// Also the expected result for 1e400, which overflows a double.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

// Leading zeros do not mean octal, so 010 is 10, but 0x does mean hexadecimal. Integers too large
// stop at the uint64_t maximum and those too small at the int64_t minimum. References are decoded
// once, so an escaped ampersand followed by "amp" stays as that text. A key without a value is
// dropped, and the last of two equal keys wins.
TEST(PlistXmlReading, ValuesAsWritten) {
  const struct {
    const char *body;
    // The kind counts as well as the number, since 1 and 1.0 are unequal Values. Dates are seconds
    // since 2001-01-01: one day and one second is 86401, and 2000-02-29 lies 307 days before. A
    // dictionary becomes a Uid only if CF$UID is its sole key and holds an integer from 0 to
    // 4294967295.
    Value expected;
  } cases[] = {
      {"<integer>010</integer>", 10},
      {"<integer>09</integer>", 9},
      {"<integer>-007</integer>", -7},
      {"<integer> +42 </integer>", 42},
      {"<integer>0x1F</integer>", 31},
      {"<integer>-0x10</integer>", -16},
      {"<integer>12abc</integer>", 12},
      {"<integer></integer>", 0},
      {"<integer>18446744073709551615</integer>", std::numeric_limits<uint64_t>::max()},
      {"<integer>99999999999999999999</integer>", std::numeric_limits<uint64_t>::max()},
      {"<integer>-99999999999999999999</integer>", std::numeric_limits<int64_t>::min()},
      {"<real>2.50</real>", 2.5},
      {"<real>-1e3</real>", -1000.0},
      {"<real>+infinity</real>", kInfinity},
      {"<real>-inf</real>", -kInfinity},
      {"<real>1e400</real>", kInfinity},
      {"<real>1e-400</real>", 0.0},
      {"<real>NaN</real>", std::nan("")},
      {"<real>junk</real>", 0.0},
      {"<date>2001-01-02T00:00:01Z</date>", Date{86401}},
      {"<date>2001-01-01T00:00:00.25Z</date>", Date{0.25}},
      {"<date>2000-02-29T00:00:00Z</date>", Date{-86400.0 * 307}},
      {"<data>AAEC\n\t/w==</data>", Data{{0, 1, 2, 255}}},
      {"<data>AA!!AA==</data>", Data{{0, 0, 0}}},
      {"<string>a&lt;&#13;&#x4E2D;<![CDATA[<b>]]><!-- note -->c</string>", "a<\r中<b>c"},
      {"<string> \t </string>", " \t "},
      {"<string>&unknown;</string>", "&unknown;"},
      {"<string><![CDATA[a & b]]><!-- & --></string>", "a & b"},
      {"<string>&amp;amp&#38;&#x26;</string>", "&amp&&"},
      {"<true/>", true},
      {"<false></false>", false},
      {"<dict>\n\t<key>a</key> <integer>1</integer>\n\t<key>b</key>\n</dict>", Dictionary{{"a", 1}}},
      {"<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>", Dictionary{{"a", 2}}},
      {"<array> <dict/> <array/> <string/> </array>", Array{Dictionary{}, Array{}, ""}},
      // A UID's form, and dictionaries that only look like it.
      {"<dict><key>CF$UID</key><integer>4294967295</integer></dict>", plist::Uid{4294967295u}},
      {"<dict><key>CF$UID</key><integer>4294967296</integer></dict>", Dictionary{{"CF$UID", 4294967296}}},
      {"<dict><key>CF$UID</key><integer>-1</integer></dict>", Dictionary{{"CF$UID", -1}}},
      {"<dict><key>CF$UID</key><string>1</string></dict>", Dictionary{{"CF$UID", "1"}}},
      {"<dict><key>CF$UID</key><integer>1</integer><key>x</key><true/></dict>",
       Dictionary{{"CF$UID", 1}, {"x", true}}},
  };
  for (const auto &c : cases) EXPECT_EQ(plist::parse(xmlPlist(c.body)), c.expected) << c.body;
}

TEST(PlistXmlReading, FileFramings) {
  const std::string config = "<dict><key>Enabled</key><true/></dict>";
  // One expected value for all the framings: what surrounds the dictionary must not change what is
  // read, even when the plist element is absent.
  const Value expected = Dictionary{{"Enabled", true}};
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + xmlPlist(config)},
      {"doctype and comments", "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<!-- c --><plist>" +
                                   config + "</plist>"},
      {"no plist element", config},
      {"CR LF line ends", "<plist>\r\n" + config + "\r\n</plist>\r\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(plist::parse(c.bytes), expected) << c.name;
}

// Parsing is all or nothing: one mistake gives the empty value rather than the part read before
// it, so a caller cannot take half a configuration for a whole one. Numbers are treated more
// leniently, as "12abc" still reads as 12, but a date must exist in the calendar, and 2001 has no
// 29 February.
TEST(PlistXmlReading, MistakesMakeTheFileUnreadable) {
  // What counts for a reference is its form, not whether its name is known: an unknown name closed
  // by a semicolon is kept as text, while a known one without the semicolon spoils the file. A
  // bare ampersand is accepted only inside CDATA or a comment.
  const char *bodies[] = {
      "<dict><key>a</key><integer>1</integer>",  // unclosed
      "<dict><key>a</key><integer>1</integer></array>",
      "<dict>stray<key>a</key><true/></dict>",
      "<dict><true/></dict>",  // a value without a key
      "<dict><key>a</key><bool>1</bool></dict>",
      "<array><integer>1</integer>2</array>",
      "<string>a<b/>c</string>",
      "<date>2001-13-01T00:00:00Z</date>",
      "<date>2001-02-29T00:00:00Z</date>",
      "<date>2001-01-01 00:00:00</date>",
      "<true/><false/>",
      "",
      // Entity references without their ';', or with nothing to refer to.
      "<dict><key>test&amp</key><true/></dict>",
      "<string>a & b</string>",
      "<string>&lt</string>",
      "<string>&#60</string>",
      "<string>&#x;</string>",
      "<string>&#xZ;</string>",
      "<string>&;</string>",
      "<string>&1a;</string>",
      "<true note=\"a&amp\"/>",
  };
  // The body alone is at fault here, because the wrapper is the same one that the readable cases
  // use.
  for (const char *body : bodies) EXPECT_TRUE(plist::parse(xmlPlist(body)).isNone()) << body;
}

TEST(PlistXmlReading, NaNReadTwiceIsTheSameConfiguration) {
  const std::string bytes = xmlPlist("<dict><key>x</key><dict><key>r</key><real>nan</real></dict></dict>");
  const std::string changed = xmlPlist("<dict><key>x</key><dict><key>r</key><real>1</real></dict></dict>");
  // Two separate parses, so equality has to come from the content, down to a NaN two dictionaries
  // deep. If NaN differed from itself, an untouched file would look changed each time it was read.
  EXPECT_EQ(plist::parse(bytes), plist::parse(bytes));
  // The leniency must not hide a real edit: NaN replaced by 1 still counts as a difference.
  EXPECT_FALSE(plist::parse(bytes) == plist::parse(changed));
}
