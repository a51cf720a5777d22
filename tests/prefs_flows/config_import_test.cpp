// Which picked files count as an importable configuration.
#include "config_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "plist_file.h"
#include "plist_bytes.h"

using namespace vantrell;
namespace fs = std::filesystem;

using test_support::binaryPlistOf;
using test_support::xmlPlist;

namespace {

// Puts depth arrays inside a value of target "a"; a depth of 2 gives two opening and two closing
// tags. The result is well formed and has the right outer shape, so depth is the only ground for
// refusing it.
std::string nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) open += "<array>", close += "</array>";
  return xmlPlist("<dict><key>AppConfigs</key><dict><key>a</key><dict><key>x</key>" + open + close +
             "</dict></dict></dict>");
}

TEST(ConfigImport, AcceptsOnlyAppConfigsOfDictionaries) {
  const std::string twoTargets = xmlPlist(
      "<dict><key>Enabled</key><false/><key>AppConfigs</key><dict>"
      "<key>kbd</key><dict><key>NiceValue</key><integer>-18</integer></dict>"
      "<key>dasd</key><dict/></dict></dict>");
  // Enabled is not part of the result because only the targets are returned. A target with an
  // empty dictionary is kept.
  const plist::Dictionary expected = {{"kbd", plist::Dictionary{{kNiceValue, -18}}}, {"dasd", plist::Dictionary{}}};

  struct Case {
    const char *label;
    std::string bytes;
    bool valid;
  };
  // One bad entry refuses the whole file, even beside a good one. The binary cut to 30 bytes is
  // shorter than the 32-byte trailer that ends the format.
  const std::vector<Case> cases = {
      {"XML with two targets", twoTargets, true},
      {"binary with two targets", binaryPlistOf(twoTargets), true},
      {"empty AppConfigs", xmlPlist("<dict><key>AppConfigs</key><dict/></dict>"), true},
      {"not a property list", "hello, world\n", false},
      {"empty file", "", false},
      {"truncated binary", binaryPlistOf(twoTargets).substr(0, 30), false},
      {"only Enabled", xmlPlist("<dict><key>Enabled</key><true/></dict>"), false},
      {"root is an array", xmlPlist("<array><dict><key>AppConfigs</key><dict/></dict></array>"), false},
      {"AppConfigs is an array", xmlPlist("<dict><key>AppConfigs</key><array/></dict>"), false},
      {"AppConfigs is a string", xmlPlist("<dict><key>AppConfigs</key><string>x</string></dict>"), false},
      {"an entry is not a dictionary",
       xmlPlist("<dict><key>AppConfigs</key><dict><key>kbd</key><dict/><key>bad</key><integer>1</integer></dict></dict>"),
       false},
      {"deep nesting", nested(100000), false},
      {"above the upload bound", twoTargets + std::string(backup::kMaxImportBytes, ' '), false},
  };
  // The process id keeps test runs at the same time from writing to one another's file.
  const fs::path path = fs::temp_directory_path() / ("config_import_test_" + std::to_string(getpid()));
  for (const Case &c : cases) {
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the file is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    const std::optional<plist::Dictionary> imported = backup::readImportableAppConfigs(path.string());
    EXPECT_EQ(imported.has_value(), c.valid) << c.label;
    // The label decides here: an empty AppConfigs is valid, but its result is an empty dictionary
    // and not the two targets. Renaming that case means changing this line too.
    if (c.valid && std::string(c.label) != "empty AppConfigs") {
      EXPECT_EQ(imported, expected) << c.label;
    }
  }
  fs::remove(path);
  // A path with no file and a path to a folder both give no value rather than an exception.
  EXPECT_FALSE(backup::readImportableAppConfigs(path.string()).has_value());
  EXPECT_FALSE(backup::readImportableAppConfigs(fs::temp_directory_path().string()).has_value());
}

}  // namespace
