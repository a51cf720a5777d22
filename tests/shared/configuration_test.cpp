// The configuration schema: default preset and readings that never fail on bad files.
#include <gtest/gtest.h>

#include "configuration.h"
#include "plist_file.h"
#include "plist_print.h"
#include "temp_folder.h"

using plist::Dictionary;
using plist::Value;
using namespace vantrell;

// Checks the configuration readers on dictionaries in memory and on files in a temporary folder.
// The preset is compared with a table of expected targets, then wrongly typed files are read back
// to see that their usable parts survive. The remaining tests hand odd values straight to the same
// kind of conversion, without a file. No state is shared between tests, so their order does not
// matter.
TEST(Configuration, DefaultPresetHoldsTheSevenTargets) {
  const Dictionary preset = defaultPreset();
  EXPECT_TRUE(isEnabled(preset));
  const struct {
    const char *name;
    int jetsam, nice;
    const char *remark;
  } expected[] = {
      {"SpringBoard", 210, -19, "视图"},   {"backboardd", 210, -20, "触控"}, {"com.tencent.xin", 160, 0, "微信.xin"},
      {"dasd", -1, 1, "后台刷新"},         {"kbd", -1, -18, "键盘"},          {"runningboardd", -1, -17, "任务调度"},
      {"sharingd", -1, -16, "分享"},
  };
  const auto targets = appConfigs(preset);
  ASSERT_EQ(targets.size(), std::size(expected));
  for (const auto &e : expected) {
    // The inner result is dereferenced unchecked because the count asserted above already shows
    // that kAppConfigs holds a dictionary.
    const Dictionary *config = findDictionary(*findDictionary(preset, kAppConfigs), e.name);
    ASSERT_NE(config, nullptr) << e.name;
    // Compares the whole dictionary, so a missing zero or an extra key fails too.
    EXPECT_EQ(*config, (Dictionary{{kJetsamPriority, e.jetsam},
                                   {kNiceValue, e.nice},
                                   {kMemLimitActive, 0},
                                   {kMemLimitInactive, 0},
                                   {kCheckInterval, 0},
                                   {kRemark, e.remark}}))
        << e.name;
  }
  // An empty configuration reads as disabled, so the check at the top shows that kEnabled is
  // stored; with kAppConfigs that makes two keys.
  EXPECT_EQ(preset.size(), 2u);
}

TEST(Configuration, WronglyTypedFileKeepsWhatIsUsable) {
  TempFolder folder;
  const std::string path = folder / "com.qel.vantrell.plist";
  ASSERT_TRUE(plist::writeFileAtomically(
      path,
      Dictionary{{kEnabled, "YES"},
                 {kLogSizeLimit, plist::Array{}},
                 {kSortBy, "2"},
                 {kAppConfigs, Dictionary{{"kbd", Dictionary{{kNiceValue, "-18"}}},
                                          {"broken", "not a dictionary"},
                                          {"list", plist::Array{1}},
                                          {"sharingd", Dictionary{}}}}},
      0644));
  const Dictionary config = readConfiguration(path);
  EXPECT_TRUE(isEnabled(config));
  EXPECT_EQ(logSizeLimit(config), kDefaultLogSizeLimit);
  EXPECT_EQ(sortBy(config), 2);
  const auto targets = appConfigs(config);
  // The string and the array are dropped because they are not dictionaries; "sharingd" stays
  // although its dictionary is empty.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].first, "kbd");
  EXPECT_EQ(targets[0].second.settings().niceValue.value(), -18);
  EXPECT_EQ(targets[1].first, "sharingd");

  ASSERT_TRUE(plist::writeFileAtomically(path, Dictionary{{kAppConfigs, "none"}, {kEnabled, false}}, 0644));
  EXPECT_TRUE(appConfigs(readConfiguration(path)).empty());
  EXPECT_FALSE(isEnabled(readConfiguration(path)));
  // A missing file reads as disabled, just like a stored false.
  EXPECT_FALSE(isEnabled(readConfiguration(folder / "missing.plist")));
}

TEST(Configuration, TopLevelNumbers) {
  // Zero and -1 are passed on as they stand, and so is the sort value 7; the default size limit
  // appears only where the key is absent.
  const struct {
    Dictionary config;
    int64_t logSize, sort;
  } cases[] = {
      {{}, kDefaultLogSizeLimit, 0},
      {{{kLogSizeLimit, 0}, {kSortBy, 7}}, 0, 7},
      {{{kLogSizeLimit, -1}, {kSortBy, 1}}, -1, 1},
      {{{kLogSizeLimit, int64_t(5242880)}, {kSortBy, Dictionary{}}}, 5242880, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(logSizeLimit(c.config), c.logSize);
    EXPECT_EQ(sortBy(c.config), c.sort);
  }
}

TEST(Configuration, SettingGivenAndValue) {
  // Text is read as a number as far as it goes: " -1x" gives -1, while an empty string counts as
  // not given. The real 12.7 loses its fraction and becomes 12.
  const AppConfig config{
      {kCheckInterval, "30"}, {kNiceValue, ""},   {kMemLimitActive, 512}, {kJetsamPriority, " -1x"},
      {kRemark, plist::Array{}}, {kMemLimitInactive, 12.7}, {kStripManaged, false},
  };
  const struct {
    const char *key;
    bool given;
    int64_t value;
  } cases[] = {
      {kCheckInterval, true, 30},   {kNiceValue, false, 0},       {kMemLimitActive, true, 512},
      {kJetsamPriority, true, -1},  {kRemark, false, 0},          {kMemLimitInactive, true, 12},
      {kStripManaged, true, 0},     {"Absent", false, 0},
  };
  for (const auto &c : cases) {
    // A key outside the settings table is never read: not given, so 0.
    const Setting *setting = settingOf(config.settings(), c.key);
    // given() is checked apart from the value because 0 is ambiguous: kStripManaged set to false
    // is given and reads 0, while the empty kNiceValue is not given and reads 0 too.
    EXPECT_EQ(setting != nullptr && setting->given(), c.given) << c.key;
    EXPECT_EQ(setting != nullptr ? setting->value() : 0, c.value) << c.key;
  }
}
