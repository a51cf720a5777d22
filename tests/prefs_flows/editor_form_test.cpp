// The editor's pure decisions: text to number, the AppConfig it produces, the texts it starts
// with and the strip-managed switch's availability.
#include "editor_form.h"

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::editor;

namespace {

// Checks the editor's decisions as plain functions, with no view or file involved. Most tests are
// tables of input and expected result, run in one loop whose failure message names the case. They
// follow an entry round: stored values become field texts, the edited texts become numbers, and
// makeAppConfig writes them over the stored entry. The switch's availability is decided
// separately, from the name and the facts known about the installed app.
TEST(EditorForm, TextToNumber) {
  // The rule the cases share: skip leading white space, take one optional sign, read ASCII digits
  // up to the first other character, and clamp to the int32 range. No digits gives 0, so "12MB" is
  // 12 and "- 5" is 0. The bare-byte literal is split because a \x escape takes in every hex digit
  // that follows it.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"0", 0},
      {"abc", 0},
      {"", 0},
      {"12MB", 12},
      {" -1", -1},
      {"\t+42", 42},
      {"-", 0},
      {"- 5", 0},
      {"1 2", 1},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483648},
      {"-2147483649", -2147483648},
      {"99999999999999999999999", 2147483647},
      {"-99999999999999999999999", -2147483648},
      {"５", 0},  // full-width digits are not digits here
      // Leading Unicode white space is skipped like ASCII blanks (a Chinese keyboard types
      // U+3000), so these are not saved as 0.
      {"\u3000" "42", 42},
      {"\u00A0-7", -7},
      {"\u3000\u3000\u2003\u202F\t\u0085+9", 9},
      {"\u2028\u2029\u205F\u1680" "3", 3},
      {"\u200B" "5", 0},   // a zero-width space is not white space
      {"\uFEFF" "5", 0},   // nor is a byte-order mark
      {"-\u3000" "5", 0},  // only before the sign
      {"\xA0" "5", 0},     // a bare byte is not a no-break space
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(textToInt32(text), expected) << '"' << text << '"';
}

TEST(EditorForm, ProducedAppConfig) {
  struct Case {
    const char *label;
    FormTexts texts;
    AppConfig expected;
  };
  // FormTexts is filled by position: active, inactive, jetsam, nice, interval, remark, strip, all
  // processes. An empty text leaves its key out, but text without digits is stored as 0. Numbers
  // are not held to a field's usual range (nice 50 and interval -5 pass), and the remark keeps its
  // blanks.
  const std::vector<Case> cases = {
      {"all empty: only StripManaged", {}, {{kStripManaged, false}}},
      {"every field",
       {"100", "50", "160", "-20", "30", "微信", true},
       {{kMemLimitActive, 100},
        {kMemLimitInactive, 50},
        {kJetsamPriority, 160},
        {kNiceValue, -20},
        {kCheckInterval, 30},
        {kRemark, "微信"},
        {kStripManaged, true}}},
      {"zero is kept, not dropped", {"", "", "", "", "0", "", false}, {{kCheckInterval, 0}, {kStripManaged, false}}},
      {"text converts, remark kept exactly", {"abc", "", "", "50", "-5", "  note ", false},
       {{kMemLimitActive, 0}, {kNiceValue, 50}, {kCheckInterval, -5}, {kRemark, "  note "}, {kStripManaged, false}}},
      {"all processes: written only when on", {"", "", "", "", "", "", false, true},
       {{kStripManaged, false}, {kAllProcesses, true}}},
  };
  for (const Case &c : cases) EXPECT_EQ(makeAppConfig(c.texts), c.expected) << c.label;
  // Turned off, the key goes rather than being stored as false.
  EXPECT_EQ(makeAppConfig(FormTexts{}, AppConfig{{kAllProcesses, true}}), (AppConfig{{kStripManaged, false}}));
  // A missing key and a stored false both start the switch off.
  EXPECT_TRUE(initialAllProcesses(AppConfig{{kAllProcesses, true}}));
  EXPECT_FALSE(initialAllProcesses(AppConfig{{kAllProcesses, false}}));
  EXPECT_FALSE(initialAllProcesses(AppConfig{}));
}

// The form saves onto the stored entry: every key it does not show stays as stored.
TEST(EditorForm, KeysTheFormDoesNotShowStayAsStored) {
  const plist::Dictionary nested{{"Deep", plist::Array{plist::Value(1), plist::Value("x")}}};
  // Four keys that the form shows, then three that it does not, of different value types: a
  // string, a nested dictionary and a fraction.
  const AppConfig stored = {{kMemLimitActive, 100},
                            {kNiceValue, -5},
                            {kRemark, "旧"},
                            {kStripManaged, true},
                            {"FutureKey", "kept"},
                            {"Nested", nested},
                            {"Ratio", 0.5}};
  struct Case {
    const char *label;
    FormTexts texts;
    AppConfig expected;
  };
  // In the first case the active limit of 100 was cleared, so its key goes; nice changes from -5
  // to 3, and the inactive limit is new. In the second, every shown key goes except StripManaged,
  // which is written as false. The three unknown keys come through both times.
  const std::vector<Case> cases = {
      {"fields changed and cleared",
       {"", "50", "", "3", "", "新", false},
       {{kMemLimitInactive, 50}, {kNiceValue, 3}, {kRemark, "新"}, {kStripManaged, false},
        {"FutureKey", "kept"}, {"Nested", nested}, {"Ratio", 0.5}}},
      {"every field emptied",
       {},
       {{kStripManaged, false}, {"FutureKey", "kept"}, {"Nested", nested}, {"Ratio", 0.5}}},
  };
  for (const Case &c : cases) EXPECT_EQ(makeAppConfig(c.texts, stored), c.expected) << c.label;
}

TEST(EditorForm, InitialTexts) {
  // The values are of mixed types: a number becomes its decimal text, a string is shown as it is,
  // and an array gives an empty field, just as a missing key does.
  const AppConfig stored = {{kCheckInterval, 0},          {kJetsamPriority, -1},    {kNiceValue, "30"},
                            {kMemLimitActive, plist::Array{}}, {kRemark, "视图"}, {kStripManaged, true}};
  EXPECT_EQ(initialFieldText(stored, kCheckInterval), "0");
  EXPECT_EQ(initialFieldText(stored, kJetsamPriority), "-1");
  EXPECT_EQ(initialFieldText(stored, kNiceValue), "30");
  EXPECT_EQ(initialFieldText(stored, kMemLimitActive), "");
  EXPECT_EQ(initialFieldText(stored, kMemLimitInactive), "");
  EXPECT_EQ(initialFieldText(stored, kRemark), "视图");
  EXPECT_EQ(initialFieldText(std::nullopt, kRemark), "");
  EXPECT_TRUE(initialStripManaged(stored));
  EXPECT_FALSE(initialStripManaged(AppConfig{{kStripManaged, false}}));
  EXPECT_FALSE(initialStripManaged(AppConfig{}));
  // No stored entry at all, as in add mode, also starts the switch off.
  EXPECT_FALSE(initialStripManaged(std::nullopt));
}

TEST(EditorForm, StripSwitchAvailability) {
  const std::string bundle = "/jb/var/containers/Bundle/Application/AAAA/App.app";
  // The members by position: the app's type, its bundle path, whether the marker lies beside the
  // bundle, and its data container path.
  const AppRecordFacts userApp{"User", bundle, false, "/jb/var/mobile/Containers/Data/Application/AAAA"};
  const AppRecordFacts systemApp{"System", "/jb/Applications/App.app", false, std::nullopt};
  // Differs from systemApp in the marker alone, so a changed result can only come from the marker.
  AppRecordFacts systemBesideMarker = systemApp;
  systemBesideMarker.trollStoreMarkerBesideBundle = true;
  // The word in the bundle path or in the data path is enough without a marker, and its case does
  // not matter.
  const AppRecordFacts trollStorePath{"System", "/jb/var/containers/Bundle/trollstore/x/App.app", false, std::nullopt};
  const AppRecordFacts trollStoreData{"User", bundle, false, "/jb/data/TROLLSTORE/AAAA"};
  const AppRecordFacts markerWithoutBundle{"User", std::nullopt, true, std::nullopt};

  struct Case {
    std::string name;
    std::optional<AppRecordFacts> record;
    StripSwitchState expected;
  };
  // The first member is enabled, the second forceOff. In these cases a disabled switch is also
  // forced off, and an enabled one is left as it is.
  const StripSwitchState enabled{true, false}, disabledOff{false, true};
  // An empty name wins over even a System record, while a single blank counts as a name and is
  // refused. Signs of TrollStore then outweigh both the refused names and the System type:
  // "springboard" with a marker is enabled. A marker flag without a bundle path does not count.
  const std::vector<Case> cases = {
      {"", std::nullopt, enabled},
      {"", systemApp, enabled},
      {"SpringBoard", std::nullopt, disabledOff},
      {"SPRINGBOARD", std::nullopt, disabledOff},
      {"com.apple.SpringBoard", std::nullopt, disabledOff},
      {"backboardd", std::nullopt, disabledOff},
      {"com.tencent.xin", std::nullopt, enabled},
      {" ", std::nullopt, disabledOff},
      {"com.tencent.xin", userApp, enabled},
      {"com.apple.mobilesafari", systemApp, disabledOff},
      {"com.apple.mobilesafari", systemBesideMarker, enabled},
      {"springboard", systemBesideMarker, enabled},
      {"nodot", trollStorePath, enabled},
      {"nodot", trollStoreData, enabled},
      {"nodot", markerWithoutBundle, disabledOff},
  };
  for (const Case &c : cases) {
    const StripSwitchState state = stripSwitchState(c.name, c.record);
    EXPECT_EQ(state.enabled, c.expected.enabled) << '"' << c.name << '"';
    EXPECT_EQ(state.forceOff, c.expected.forceOff) << '"' << c.name << '"';
  }
  // The bundle's own directory name is replaced, so the marker path is a sibling of App.app.
  EXPECT_EQ(trollStoreMarkerPath(bundle), "/jb/var/containers/Bundle/Application/AAAA/_TrollStore");
}

}  // namespace
