// The target row model: subtitle, title, search filter and order, including values of the wrong
// kind that an imported file may hold.
#include <gtest/gtest.h>

#include "target_rows.h"

using plist::Dictionary;
using plist::Value;
using vantrell::rows::orderedTargetNames;
using vantrell::rows::passesSearchFilter;
using vantrell::rows::targetSubtitle;
using vantrell::rows::targetTitle;

// The subtitle has two lines: the status entry's p, n and pid, then the settings as p, a, i, n and
// s. Without a status entry the first line is just 进程未运行.
TEST(TargetSubtitle, StatusAndSettingsLines) {
  const Dictionary full{{"JetsamPriority", 210}, {"NiceValue", -19}, {"MemLimitActive", 0}, {"MemLimitInactive", 0}, {"CheckInterval", 0}};
  // A p of -999 is shown as 未知; pid and n are still printed as they are.
  const Dictionary unknownPriority{{"pid", 321}, {"n", 0}, {"p", -999}};
  const Dictionary running{{"pid", 120}, {"n", -19}, {"p", 210}};
  // A c of 1 adds nothing to the status line, while the 12 below adds "共 12 个进程".
  const Dictionary oneHeld{{"pid", 120}, {"n", -19}, {"p", 210}, {"c", 1}};
  const Dictionary wholeApp{{"pid", 120}, {"n", -19}, {"p", 210}, {"c", 12}};
  // A null status stands for a process without an entry. Missing settings print 空, except s, which
  // falls back to 0. Empty text and an array count as missing too, whereas "30" is read as the
  // number 30 and true as 1.
  struct Case {
    const char *what;
    Dictionary config;
    const Dictionary *status;
    const char *expected;
  } cases[] = {
      {"unknown priority", full, &unknownPriority, "p=未知、n=0、pid=321\np=210、a=0、i=0、n=-19、s=0"},
      {"running", full, &running, "p=210、n=-19、pid=120\np=210、a=0、i=0、n=-19、s=0"},
      {"one process held", full, &oneHeld, "p=210、n=-19、pid=120\np=210、a=0、i=0、n=-19、s=0"},
      {"a whole app", full, &wholeApp, "p=210、n=-19、pid=120、共 12 个进程\np=210、a=0、i=0、n=-19、s=0"},
      {"only a priority", {{"JetsamPriority", 210}}, &running, "p=210、n=-19、pid=120\np=210、a=空、i=空、n=空、s=0"},
      {"no status entry", full, nullptr, "进程未运行\np=210、a=0、i=0、n=-19、s=0"},
      {"empty texts count as missing", {{"NiceValue", ""}, {"CheckInterval", ""}}, nullptr, "进程未运行\np=空、a=空、i=空、n=空、s=0"},
      {"numbers stored as text", {{"JetsamPriority", "30"}, {"CheckInterval", "30"}}, nullptr, "进程未运行\np=30、a=空、i=空、n=空、s=30"},
      {"values of other kinds", {{"JetsamPriority", Value(plist::Array{Value(1)})}, {"NiceValue", true}}, nullptr,
       "进程未运行\np=空、a=空、i=空、n=1、s=0"},
  };
  for (const auto &c : cases) EXPECT_EQ(targetSubtitle(c.config, c.status), c.expected) << c.what;
}

// A Remark of 5 is ignored and not turned into text, unlike the numeric settings, which are also
// read from text.
TEST(TargetTitle, RemarkBeforeNameOnlyWhenItIsNonEmptyText) {
  EXPECT_EQ(targetTitle("SpringBoard", {{"Remark", "视图"}}), "视图 (SpringBoard)");
  EXPECT_EQ(targetTitle("backboardd", {{"Remark", "触控"}}), "触控 (backboardd)");
  EXPECT_EQ(targetTitle("kbd", {{"Remark", ""}}), "kbd");
  EXPECT_EQ(targetTitle("kbd", {}), "kbd");
  EXPECT_EQ(targetTitle("kbd", {{"Remark", 5}}), "kbd");
}

// The search texts here are all in lower case, as the root list hands them over, and they match
// names and remarks in any case: "wechat" finds "WeChat". A remark that is a number is not
// searched, so 12 does not match "12". An empty search lets the row through.
TEST(SearchFilter, MatchesNameOrRemarkWithoutRegardToCase) {
  struct Case {
    const char *name;
    Dictionary config;
    const char *search;
    bool passes;
  } cases[] = {
      {"SpringBoard", {{"Remark", "视图"}}, "board", true},
      {"backboardd", {{"Remark", "触控"}}, "board", true},
      {"dasd", {{"Remark", "后台刷新"}}, "board", false},
      {"SpringBoard", {{"Remark", "视图"}}, "视图", true},
      {"com.tencent.xin", {{"Remark", "WeChat"}}, "wechat", true},
      {"kbd", {{"Remark", ""}}, "kbd", true},
      {"kbd", {{"Remark", ""}}, "键盘", false},
      {"kbd", {{"Remark", 12}}, "12", false},
      {"kbd", {}, "", true},
  };
  for (const auto &c : cases) EXPECT_EQ(passesSearchFilter(c.name, c.config, c.search), c.passes) << c.name << " / " << c.search;
}

TEST(TargetOrder, EachSortValueOrdersAsItSays) {
  using Targets = std::vector<std::pair<std::string, vantrell::AppConfig>>;
  // SpringBoard and backboardd tie on priority, so something else has to separate them; the nice
  // value -20 and the name both put backboardd first.
  const Targets preset{{"SpringBoard", {{"JetsamPriority", 210}, {"NiceValue", -19}}},
                       {"backboardd", {{"JetsamPriority", 210}, {"NiceValue", -20}}},
                       {"dasd", {{"JetsamPriority", -1}, {"NiceValue", 1}}}};
  // With SortBy 2 the highest priority comes first: 160, then -1, then beta, which has none. A
  // missing priority therefore ranks below a negative one and is not read as 0.
  const Targets priorities{{"zeta", {{"JetsamPriority", 160}}}, {"beta", {}}, {"Alpha", {{"JetsamPriority", -1}}}};
  // With SortBy 1 the lowest nice value comes first, and a missing one ranks even after 19, so b
  // goes before a against the order of the names.
  const Targets nices{{"a", {}}, {"b", {{"NiceValue", 19}}}};
  // "abc" does not count as a priority, so x falls behind y although its name would come first.
  const Targets badValues{{"x", {{"JetsamPriority", "abc"}, {"NiceValue", Value(Dictionary{})}}}, {"y", {{"JetsamPriority", 10}}}};
  struct Case {
    // A value outside the known ones, here 7, is expected to order the preset as 0 does.
    int64_t sortBy;
    // A reference, so the target lists above have to outlive the table.
    const Targets &targets;
    std::vector<std::string> expected;
  } cases[] = {
      {0, preset, {"backboardd", "SpringBoard", "dasd"}},
      {7, preset, {"backboardd", "SpringBoard", "dasd"}},
      {2, preset, {"backboardd", "SpringBoard", "dasd"}},
      {2, priorities, {"zeta", "Alpha", "beta"}},
      {1, nices, {"b", "a"}},
      {1, preset, {"backboardd", "SpringBoard", "dasd"}},
      {0, badValues, {"y", "x"}},
  };
  for (const auto &c : cases) EXPECT_EQ(orderedTargetNames(c.sortBy, c.targets), c.expected) << "SortBy " << c.sortBy;
}

// Ties follow the Chinese collation (pinyin) and ignore letter case, rather than comparing bytes:
// accented letters sort beside their base letters, not after z, and Chinese names by reading.
TEST(TargetOrder, TiesGoByNameInTheChineseCollationIgnoringCase) {
  using Targets = std::vector<std::pair<std::string, vantrell::AppConfig>>;
  // Gives every name the same priority and nice value, so only the names can decide, whichever
  // SortBy is used.
  const auto tied = [](std::vector<std::string> names) {
    Targets targets;
    for (auto &name : names) targets.emplace_back(std::move(name), Dictionary{{"JetsamPriority", 100}, {"NiceValue", 0}});
    return targets;
  };
  // The first row reads An, Bei, Zhong in pinyin; comparing bytes would give exactly the reverse,
  // 中国, 北京, 安卓. In the other two rows a byte comparison would put the capitals first and the
  // accented letters last.
  struct Case {
    Targets targets;
    std::vector<std::string> expected;
  } cases[] = {
      {tied({"中国", "北京", "安卓"}), {"安卓", "北京", "中国"}},
      {tied({"Zeta", "ezra", "éclair", "Beta", "äpfel"}), {"äpfel", "Beta", "éclair", "ezra", "Zeta"}},
      {tied({"com.tencent.xin", "SpringBoard", "backboardd", "Kbd"}), {"backboardd", "com.tencent.xin", "Kbd", "SpringBoard"}},
  };
  for (const auto &c : cases) {
    for (int64_t sortBy : {0, 1, 2}) EXPECT_EQ(orderedTargetNames(sortBy, c.targets), c.expected) << "SortBy " << sortBy;
  }
}
