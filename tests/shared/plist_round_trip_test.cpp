// What the writer writes, the readers read back unchanged; what they would not read back, the
// writer refuses, leaving the old file as it was.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <limits>

#include "plist_bytes.h"
#include "plist_file.h"
#include "plist_forms.h"
#include "plist_print.h"
#include "temp_folder.h"

using plist::Array;
using plist::Data;
using plist::Date;
using plist::Dictionary;
using plist::Value;

namespace {

// Round trips with this rely on Value equality counting NaN as equal to NaN; a plain double
// comparison would fail even on an unchanged value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kYear1800 = -6342969600.0;  // seconds since 2001-01-01
constexpr double kYear2100 = 3124137600.0;

Data everyByte() {
  Data data;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) data.bytes.push_back(uint8_t(b));
  return data;
}

// A configuration as a user may have it: the keys the programs know, and everything else a
// property list can hold, at every level.
const Value kEverything = Dictionary{
    {"Enabled", true},
    {"AppConfigs",
     Dictionary{{"com.tencent.xin",
                 Dictionary{{"JetsamPriority", 10}, {"Remark", "微信"}, {"KeptByAnotherTool", Array{1, "two"}}}}}},
    {"dates", Array{Date{kYear1800}, Date{kYear2100 + 0.5}, Date{-2.5e9}, Date{3e9}, Date{0}, Date{-0.5},
                    Date{1234.000001}, Date{-63113904000.0}, Date{5e-324}}},
    {"integers", Array{Value(std::numeric_limits<uint64_t>::max()), Value(uint64_t(1) << 63),
                       Value(std::numeric_limits<int64_t>::min()), Value(std::numeric_limits<int64_t>::max()),
                       Value(0), Value(-1)}},
    {"reals", Array{kNaN, kInfinity, -kInfinity, -0.0, 0.1, 1e300, 5e-324, -2.5}},
    {"data", Array{Data{}, everyByte()}},
    {"strings", Array{"", "  padded\t\n", "line\r\nbreak\r", "\x01\x1f", "]]> & <x> &amp;", "分享 🚀"}},
    {"nested",
     Dictionary{{"unknown", Dictionary{{"deeper", Array{Array{}, Dictionary{}, Array{Dictionary{{"x", 1.5}}}}}}}}},
    {"unknown & <key>\r", "x"},
    {"archive", Dictionary{{"$top", Dictionary{{"root", plist::Uid{1}}}},
                           {"$objects", Array{"$null", plist::Uid{0}, plist::Uid{4294967295u}}}}},
};

// Appends the low `width` bytes of v, most significant first; higher bits are dropped. The Remark
// length 460800 (0x70800) in four bytes becomes 00 07 08 00.
void bigEndian(std::string &out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Binary-list objects, references two bytes wide.
std::string asciiObject(const std::string &text) {
  std::string out;
  // The low four bits of the marker hold a length up to 14, so "AppConfigs" starts with 0x5A. The
  // value 15 announces that the length follows as an integer object, here a four-byte one (0x12).
  if (text.size() < 15) {
    out.push_back(char(0x50 | text.size()));
  } else {
    out += "\x5F\x12";
    bigEndian(out, text.size(), 4);
  }
  return out + text;
}

// Takes object indexes and writes the key references before the value references, so both lists
// need the same length. The one-byte count limits a dictionary to 255 entries. Keys {1} and values
// {2} give DF 10 01 00 01 00 02.
std::string dictionaryObject(const std::vector<uint16_t> &keys, const std::vector<uint16_t> &values) {
  std::string out;
  out.push_back(char(0xDF));
  out.push_back(char(0x10));  // the count follows as a 1-byte integer
  out.push_back(char(keys.size()));
  for (uint16_t k : keys) bigEndian(out, k, 2);
  for (uint16_t v : values) bigEndian(out, v, 2);
  return out;
}

// An object's position in the vector is the number others refer to it by, and object 0 is the
// root. The offset table maps those numbers to file positions, and the 32-byte trailer at the end
// tells a reader where the table is and how wide its entries are.
std::string binaryList(const std::vector<std::string> &objects) {
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (const std::string &object : objects) {
    // Taken before the append so that it points at the object's marker byte; the first is 8, just
    // past the header.
    offsets.push_back(out.size());
    out += object;
  }
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) bigEndian(out, offset, 4);
  out.append(6, '\0');
  out.push_back(4);  // offset size
  out.push_back(2);  // reference size
  bigEndian(out, objects.size(), 8);
  bigEndian(out, 0, 8);  // top object
  bigEndian(out, table, 8);
  return out;
}

// {"AppConfigs": {target0..target19: E}} where every target is the one object E =
// {"Remark": 450 KB of text}: a 450 KB file that unfolds to 9 MB of Remarks, within the readers'
// decoded-size cap but over the file-size cap once written out.
std::string sharedRemarkImport() {
  constexpr uint16_t kTargets = 20;
  // The reference numbers follow from the push order: 0 root, 1 its key, 2 the target dictionary,
  // 3 to 22 the target names, 23 the shared E, 24 its key, 25 the text. Inserting an object shifts
  // the numbers after it.
  std::vector<std::string> objects = {dictionaryObject({1}, {2}), asciiObject("AppConfigs")};
  std::vector<uint16_t> keys, values;
  for (uint16_t i = 0; i < kTargets; ++i) {
    keys.push_back(uint16_t(3 + i));
    values.push_back(3 + kTargets);
  }
  objects.push_back(dictionaryObject(keys, values));
  for (uint16_t i = 0; i < kTargets; ++i) objects.push_back(asciiObject("target" + std::to_string(i)));
  objects.push_back(dictionaryObject({4 + kTargets}, {5 + kTargets}));
  objects.push_back(asciiObject("Remark"));
  objects.push_back(asciiObject(std::string(450 * 1024, 'r')));
  return binaryList(objects);
}

}  // namespace

TEST(PlistRoundTrip, EveryValueComesBackUnchanged) {
  TempFolder folder;
  const std::string path = folder / "com.qel.vantrell.plist";
  ASSERT_TRUE(plist::writeFileAtomically(path, kEverything, 0644));
  EXPECT_EQ(plist::readFile(path), kEverything);

  // In the form other readers expect.
  const std::string text = readText(path);
  // Comparing values alone would miss an odd spelling that writer and reader share. Carriage
  // returns need a character reference because XML parsers turn a bare one into a line feed.
  for (const char *expected : {"<integer>18446744073709551615</integer>", "<integer>-9223372036854775808</integer>",
                               "<date>1800-01-01T00:00:00Z</date>", "<date>2100-01-01T00:00:00.5Z</date>",
                               "<date>0001-01-01T00:00:00Z</date>", "<real>nan</real>", "<real>+infinity</real>",
                               "<real>-infinity</real>", "<string>line&#13;\nbreak&#13;</string>"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST(PlistRoundTrip, UidsTakeTheXmlFormLibplistGivesThem) {
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "root", plist_new_uid(4294967295u));
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "$top", top);
  char *xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  const std::string libplistXml(xml, length);
  free(xml);
  plist_free(root);
  EXPECT_EQ(plist::toXml(Dictionary{{"$top", Dictionary{{"root", plist::Uid{4294967295u}}}}}), libplistXml);
}

TEST(PlistRoundTrip, BinaryListsKeepLargeIntegersOldDatesAndNaN) {
  // libplist writes integers above INT64_MAX as 16-byte objects and dates as 8-byte reals.
  const std::string binary = test_support::binaryPlistOf(test_support::xmlPlist(
      "<array><integer>18446744073709551615</integer><integer>-5</integer><date>1800-01-01T00:00:00Z</date>"
      "<date>2100-01-01T00:00:00Z</date><real>nan</real><string>分享 🚀</string></array>"));
  // 2^64-1 must not come back as -1, which has the same low 64 bits.
  EXPECT_EQ(plist::parse(binary), Value(Array{std::numeric_limits<uint64_t>::max(), -5, Date{kYear1800},
                                              Date{kYear2100}, kNaN, "分享 🚀"}));
}

TEST(PlistRoundTrip, WhatReadersWouldRefuseIsNotWritten) {
  Value tooDeep = Array{};
  // Starting from one array, the loop ends with kMaxNesting + 1 levels, one past the cap.
  for (int i = 0; i < plist::kMaxNesting; ++i) tooDeep = Array{tooDeep};
  const Value sharedRemark = plist::parse(sharedRemarkImport());
  // An unreadable import would be an empty value, which is refused as well, and the size case
  // would then pass without testing size.
  ASSERT_FALSE(sharedRemark.isNone()) << "readers take the import itself";
  // The strings with a zero character pass their length, since the literal alone would stop at the
  // zero and leave a plain "a".
  const struct {
    const char *name;
    Value value;
  } cases[] = {
      {"over the size cap once written out (one Remark shared by every target)", sharedRemark},
      {"nested past the cap", tooDeep},
      {"zero character in a string", Dictionary{{"Remark", std::string("a\0b", 3)}}},
      {"zero character in a key", Dictionary{{std::string("a\0b", 3), 1}}},
      {"date after the year 9999", Dictionary{{"d", Date{3e11}}}},
      {"date that is not a number", Dictionary{{"d", Date{kNaN}}}},
      {"empty value", Value()},
      {"dictionary that XML reads back as a UID", Dictionary{{"x", Dictionary{{"CF$UID", 1}}}}},
  };
  TempFolder folder;
  const std::string path = folder / "com.qel.vantrell.plist";
  const std::string oldBytes = plist::toXml(Dictionary{{"Enabled", true}});
  for (const auto &c : cases) {
    // Restored for each case, so a write that wrongly succeeded cannot spoil the checks of the
    // next one.
    writeText(path, oldBytes);
    EXPECT_TRUE(plist::toXml(c.value).empty()) << c.name;
    EXPECT_FALSE(plist::writeFileAtomically(path, c.value, 0644)) << c.name;
    EXPECT_EQ(readText(path), oldBytes) << c.name;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "temporary file left";
}

TEST(PlistRoundTrip, EmptyValuesInsideContainersAreLeftOut) {
  // An empty value is refused only at the top level; inside a container it vanishes with its key,
  // and an array closes up, so the 2 moves from index 2 to index 1.
  const Value withEmpties = Dictionary{{"kept", Array{1, Value(), 2}}, {"dropped", Value()}};
  EXPECT_EQ(plist::parse(plist::toXml(withEmpties)), Value(Dictionary{{"kept", Array{1, 2}}}));
}

TEST(PlistRoundTrip, FuzzCorpusComesBackUnchanged) {
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(VANTRELL_SOURCE_DIR "/tests/fuzz/corpus")) {
    const Value parsed = plist::parse(readText(entry.path().string()));
    // A corpus file the parser refuses ends the test here, so files added to that folder must be
    // readable.
    ASSERT_FALSE(parsed.isNone()) << entry.path();
    EXPECT_EQ(plist::parse(plist::xmlFromValue(parsed, plist::kMaxNesting)), parsed) << entry.path();
    ++files;
  }
  // Without this an empty folder would pass with nothing compared.
  EXPECT_GT(files, 0);
}
