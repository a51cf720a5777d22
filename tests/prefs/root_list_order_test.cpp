// What the root list holds, in which order: the Root rows, the configuration buttons after the
// add row, the targets in their order, the about section; and search mode.
#include "case_name.h"
#include "root_list_fixture.h"

namespace root_list_test {
namespace {

using Titles = std::vector<std::string>;

// Titles are "remark (process name)", in the order the preset's targets are expected on the page,
// not the order of its dictionary.
const Titles kPresetTargets{"触控 (backboardd)", "视图 (SpringBoard)", "微信.xin (com.tencent.xin)", "键盘 (kbd)",
                            "任务调度 (runningboardd)", "分享 (sharingd)", "后台刷新 (dasd)"};
const Titles kButtons{"导入配置", "导出配置", "恢复配置"};
const Titles kAbout{"[关于我们]", "Sileo 越狱源", "TG分享频道", "QQ交流群组"};

Titles concat(std::initializer_list<Titles> parts) {
  Titles out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The buttons and targets land in the middle of the shipped rows: after 添加进程 and before the log
// group that follows it in Root.plist. The leading "[]" is the first group, which has no title.
TEST_F(RootListTest, ShippedRootListsEverythingInOrder) {
  writeConfig(presetConfig());
  makeList();
  EXPECT_EQ(rowTitles(list->specifiers()),
            concat({{"[]", "启用守护", "[进程列表]", "列表排序", "添加进程"}, kButtons, kPresetTargets,
                    {"[日志]", "查看日志", "清空日志"}, kAbout}));
}

// One placement case. The text in what serves twice, as the source of the test's name and as the
// message of a failure. An empty config means that no configuration file is written.
struct AddRowCase {
  const char *what;
  std::vector<RootRow> root;
  plist::Dictionary config;
  Titles expected;
};

// Neither target has a priority, a nice value or a SortBy to go by, so the names decide: dasd
// comes before kbd. The empty remark leaves the first title as plain "dasd", while the other
// becomes "键盘 (kbd)".
const plist::Dictionary kTwoTargets{{"AppConfigs", plist::Dictionary{{"kbd", plist::Dictionary{{"Remark", "键盘"}}},
                                                                     {"dasd", plist::Dictionary{{"Remark", ""}}}}}};

class AddRowPlacement : public RootListTest, public ::testing::WithParamInterface<AddRowCase> {};

TEST_P(AddRowPlacement, ButtonsAndTargetsFollowTheLastAddRow) {
  const AddRowCase &c = GetParam();
  // Replaces the Root.plist that SetUp copied, so it has to run before makeList reads the bundle.
  writeRootPlist(c.root);
  // The case with an empty AppConfigs still holds Enabled, so its file is written; only the last
  // case runs without any file.
  if (!c.config.empty()) writeConfig(c.config);
  makeList();
  EXPECT_EQ(rowTitles(list->specifiers()), c.expected) << c.what;
}

// The anchor is the last row whose action is addNewProcess. With two of them, the buttons and
// targets come after 又一个, and 查看日志 moves behind them. Without one there are no buttons, and the
// targets go between the last Root row and the about section. Test names may hold only letters,
// digits and underscores, which is why the case texts pass through caseName.
INSTANTIATE_TEST_SUITE_P(RootLists, AddRowPlacement, ::testing::ValuesIn(std::vector<AddRowCase>{
    {"no add row: no buttons, targets after the last Root row",
     {{"PSGroupCell", "G"}, {"PSSwitchCell", "启用守护", "Enabled"}, {"PSButtonCell", "清空日志", nullptr, "clearLog"}},
     kTwoTargets,
     concat({{"[G]", "启用守护", "清空日志", "dasd", "键盘 (kbd)"}, kAbout})},
    {"two add rows: the second one counts",
     {{"PSButtonCell", "添加进程", nullptr, "addNewProcess"}, {"PSGroupCell", "G"}, {"PSButtonCell", "又一个", nullptr, "addNewProcess"},
      {"PSButtonCell", "查看日志", nullptr, "showLog"}},
     kTwoTargets,
     concat({{"添加进程", "[G]", "又一个"}, kButtons, {"dasd", "键盘 (kbd)", "查看日志"}, kAbout})},
    {"empty AppConfigs: the buttons follow the add row directly",
     {{"PSButtonCell", "添加进程", nullptr, "addNewProcess"}, {"PSButtonCell", "查看日志", nullptr, "showLog"}},
     plist::Dictionary{{"Enabled", true}, {"AppConfigs", plist::Dictionary{}}},
     concat({{"添加进程"}, kButtons, {"查看日志"}, kAbout})},
    {"no configuration at all reads as no targets",
     {{"PSButtonCell", "添加进程", nullptr, "addNewProcess"}},
     plist::Dictionary{},
     concat({{"添加进程"}, kButtons, kAbout})},
}), [](const auto &info) { return test_support::caseName(info.param.what); });

TEST_F(RootListTest, TargetRowsCarryTheirProperties) {
  writeConfig(presetConfig());
  // Written before makeList, because the subtitle is checked without any refresh in between.
  writeStatus({{"SpringBoard", plist::Dictionary{{"pid", 120}, {"n", -19}, {"p", 210}}}});
  makeList();
  ui::SpecifierPtr row;
  for (const auto &s : *list->specifiers())
    if (s->name() == "视图 (SpringBoard)") row = s;
  ASSERT_TRUE(row);
  EXPECT_EQ(row->cellType(), ui::CellType::Link);
  EXPECT_EQ(row->action(), "editProcess:");
  EXPECT_EQ(row->valueForKey("processName")->text(), "SpringBoard");
  // The first line comes from the status entry written above, the second from the preset's
  // settings for SpringBoard.
  EXPECT_EQ(row->valueForKey("mc_subtitle")->text(), "p=210、n=-19、pid=120\np=210、a=0、i=0、n=-19、s=0");
  ASSERT_TRUE(row->cellClassForKey("cellClass"));
  EXPECT_EQ(row->cellClassForKey("cellClass")->name, "MCAppProcessCell");
  // No app icon lookup here, so the pane's own icon, scaled to 29 points.
  ASSERT_TRUE(row->imageForKey("iconImage")) << "icon from the installed bundle";
  EXPECT_EQ(row->imageForKey("iconImage")->size(), (ui::Size{29, 29}));
}

// "broken" gets no row because its value is not a dictionary. "odd" keeps its row in spite of
// three unusable values, and under its bare name, because a Remark of 42 is not text.
TEST_F(RootListTest, ImportedValuesOfTheWrongKindDoNotStopTheList) {
  writeConfig({{"SortBy", "two"},
               {"AppConfigs", plist::Dictionary{{"broken", "not a dictionary"},
                                                {"odd", plist::Dictionary{{"JetsamPriority", "abc"},
                                                                          {"Remark", 42},
                                                                          {"NiceValue", plist::Value(plist::Array{})}}},
                                                {"kbd", plist::Dictionary{{"JetsamPriority", 5}}}}}});
  makeList();
  const Titles titles = rowTitles(list->specifiers());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "odd"), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "kbd"), titles.end());
  EXPECT_EQ(std::find(titles.begin(), titles.end(), "broken"), titles.end());
  // These two calls have no expectation of their own: the test passes if laying out the cells and
  // refreshing get through the same odd values without throwing.
  list->tableView()->layoutIfNeeded();
  list->refreshStatus();
}

TEST_F(RootListTest, SearchModeShowsOnlyMatchingTargetsAndTheAboutSection) {
  writeConfig(presetConfig());
  makeList();
  list->showSearchBar();
  EXPECT_EQ(list->navigationItem()->searchController(), list->searchController);
  // The text is kept in lower case, and "board" is found in three process names. The matches stay
  // in the order of the full list, and the Root rows and buttons are gone.
  list->searchController->userDidChangeText("Board");
  EXPECT_EQ(list->searchText, "board");
  ui::SpecifierList searched = list->specifiers();
  EXPECT_EQ(rowTitles(searched),
            concat({{"[搜索结果]", "触控 (backboardd)", "视图 (SpringBoard)", "任务调度 (runningboardd)"}, kAbout}));
  list->searchController->userDidChangeText("board");
  // Compares the list handles and not the titles, so a rebuilt list with equal rows would fail
  // here.
  EXPECT_EQ(list->specifiers(), searched) << "the same lower-cased text builds nothing again";
  list->searchController->userDidChangeText("视图");
  EXPECT_EQ(rowTitles(list->specifiers()), concat({{"[搜索结果]", "视图 (SpringBoard)"}, kAbout}));

  list->searchController->userDidCancel();
  EXPECT_EQ(list->searchText, "");
  // The full list is back: 5 rows up to 添加进程, 3 buttons, 7 targets, 3 rows of the log group and 4
  // of the about section make 22.
  EXPECT_EQ(rowTitles(list->specifiers()).size(), 22u);
  // The bar goes away on the next turn of the main queue.
  EXPECT_TRUE(runMainQueueUntil([&] { return list->navigationItem()->searchController() == nullptr; }));
}

}  // namespace
}  // namespace root_list_test
