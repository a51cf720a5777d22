// The root list's behaviour: status refresh, the sort sheet and what it stores, the master
// switch, the refresh timer's life, taps, and the default configuration.
#include <atomic>
#include <fstream>

#include "MCAppProcessCell.h"
#include "MCProcessEditViewController.h"
#include "case_name.h"
#include "dispatch.h"
#include "notify.h"
#include "root_list_fixture.h"

namespace root_list_test {
namespace {

// Drives one root list as a user would, through taps, the switch, the sheet and the page's
// appearing and disappearing, and checks the result in the cells, the stored file and the count of
// posted notifications. Tests write the configuration before makeList() unless its absence is the
// point, and lay the table out before they take cells from it. Object identity and layout counts
// tell an update in place from a rebuild. A test that makes the page appear also makes it
// disappear, which ends the refresh timer.
std::shared_ptr<ui::AlertController> presentedSheet(const ui::NavigationControllerPtr &navigation) {
  return std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
}

std::vector<std::string> actionTitles(const ui::AlertController &sheet) {
  std::vector<std::string> out;
  for (const auto &a : sheet.actions()) out.push_back(a->title());
  return out;
}

TEST_F(RootListTest, RefreshUpdatesOnlyRowsWhoseSubtitleChanged) {
  writeConfig(presetConfig());
  makeList();
  auto table = list->tableView();
  table->layoutIfNeeded();
  // Kept for comparison: a rebuild would give a list that no longer equals this one.
  const ui::SpecifierList rows = list->specifiers();
  auto springBoard = rowTitled(rows, "视图 (SpringBoard)");
  auto kbd = rowTitled(rows, "键盘 (kbd)");
  auto springBoardCell = std::dynamic_pointer_cast<MCAppProcessCell>(list->cachedCellForSpecifier(springBoard));
  auto kbdCell = std::dynamic_pointer_cast<MCAppProcessCell>(list->cachedCellForSpecifier(kbd));
  ASSERT_TRUE(springBoardCell && kbdCell);
  // The number of layout requests is the probe for a touched row: it must stand still while
  // another row's subtitle changes.
  const unsigned kbdLayouts = kbdCell->layoutRequests();

  writeStatus({{"SpringBoard", plist::Dictionary{{"pid", 120}, {"n", -19}, {"p", 210}}}});
  list->refreshStatus();
  EXPECT_EQ(list->specifiers(), rows) << "no rebuild";
  EXPECT_EQ(list->cachedCellForSpecifier(springBoard), springBoardCell) << "updated in place";
  EXPECT_EQ(springBoardCell->detailTextLabel()->text(), "p=210、n=-19、pid=120\np=210、a=0、i=0、n=-19、s=0");
  EXPECT_EQ(kbdCell->layoutRequests(), kbdLayouts) << "an unchanged row is not touched";

  const unsigned springBoardLayouts = springBoardCell->layoutRequests();
  list->refreshStatus();
  EXPECT_EQ(springBoardCell->layoutRequests(), springBoardLayouts) << "the same subtitle again changes nothing";

  // A row without a cell of its own class is reloaded alone.
  table->reloadRowsAtIndexPaths({*list->indexPathForSpecifier(kbd)}, ui::RowAnimation::None);
  writeStatus({{"kbd", plist::Dictionary{{"pid", 7}, {"n", -18}, {"p", -999}}}});
  list->refreshStatus();
  // The new status has no SpringBoard entry, yet the refresh must leave that row's cell object in
  // place.
  EXPECT_EQ(list->cachedCellForSpecifier(springBoard), springBoardCell);
  // The reload dropped the kbd cell, so it is laid out again before its text is read. In the
  // status line a p of -999 appears as 未知, while pid 7 and n -18 appear as written.
  table->layoutIfNeeded();
  EXPECT_EQ(list->cachedCellForSpecifier(kbd)->detailTextLabel()->text(), "p=未知、n=-18、pid=7\np=-1、a=0、i=0、n=-18、s=0");
}

struct SortCase {
  const char *title;
  plist::Value stored;
  std::vector<std::string> titles;
  const char *rowDetail;
};

class SortSheet : public RootListTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortSheet, SortSheetMarksTheCurrentOrder) {
  const SortCase &c = GetParam();
  plist::Dictionary config = presetConfig();
  // A none value stands for no SortBy key at all, which differs from storing a default.
  if (!c.stored.isNone()) config["SortBy"] = c.stored;
  writeConfig(config);
  makeList();
  auto sortRow = rowTitled(list->specifiers(), "列表排序");
  auto path = *list->indexPathForSpecifier(sortRow);
  list->tableView()->layoutIfNeeded();
  // An unknown order such as 7 shows the default order's name on the row, but the sheet then marks
  // no entry as current.
  EXPECT_EQ(list->tableView()->cellForRowAtIndexPath(path)->detailTextLabel()->text(), c.rowDetail);
  list->tableView()->userDidSelectRow(path);
  auto sheet = presentedSheet(navigation);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->alertTitle(), "进程排序");
  EXPECT_EQ(sheet->message(), "进程列表排序方式");
  EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
  EXPECT_EQ(actionTitles(*sheet), c.titles);
  // The cancel action follows the three orders, so its index is 3. Choosing it has to close the
  // sheet.
  EXPECT_EQ(sheet->actions()[3]->style(), ui::AlertActionStyle::Cancel);
  sheet->userDidChooseAction(3);
  EXPECT_FALSE(navigation->presentedViewController());
}

INSTANTIATE_TEST_SUITE_P(
    StoredOrders, SortSheet,
    ::testing::Values(
        SortCase{"none stored", plist::Value(), {"默认排序🥵", "进程优先级高到低", "内存优先级高到低", "取消"}, "默认排序"},
        SortCase{"by nice value", plist::Value(1), {"默认排序", "进程优先级高到低 🥵", "内存优先级高到低", "取消"},
                 "进程优先级高到低"},
        SortCase{"unknown order", plist::Value(7), {"默认排序", "进程优先级高到低", "内存优先级高到低", "取消"}, "默认排序"}),
    test_support::ByTitle());

TEST_F(RootListTest, SortSheetStoresTheChoiceWithoutNotifying) {
  // Choosing by memory priority: stored, not notified, list rebuilt in the new order.
  plist::Dictionary config = presetConfig();
  // A key that sorting does not concern. It must survive the write, which shows that the stored
  // file is changed and not replaced by SortBy alone.
  config["LogSizeLimit"] = 1048576;
  writeConfig(config);
  makeList();
  const ui::SpecifierList before = list->specifiers();
  list->sortProcessListFallback();
  presentedSheet(navigation)->userDidChooseAction(2);
  const plist::Dictionary stored = readConfig();
  EXPECT_EQ(*stored.at("SortBy").integerValue(), 2);
  EXPECT_EQ(*stored.at("LogSizeLimit").integerValue(), 1048576);
  EXPECT_EQ(list->posts, 0);
  // Unlike the master switch, a new order does rebuild the list.
  EXPECT_NE(list->specifiers(), before);
  const auto titles = rowTitles(list->specifiers());
  auto dasd = std::find(titles.begin(), titles.end(), "后台刷新 (dasd)");
  auto kbd = std::find(titles.begin(), titles.end(), "键盘 (kbd)");
  // Both iterators point into the same vector, so the smaller one is the earlier row. The two
  // targets have equal priority, and dasd comes before kbd by name.
  EXPECT_LT(dasd, kbd) << "equal priorities now go by name";
}

TEST_F(RootListTest, MasterSwitchWritesEnabledAndNotifiesWithoutRebuilding) {
  writeConfig(presetConfig());
  makeList();
  const ui::SpecifierList before = list->specifiers();
  auto switchRow = rowTitled(before, "启用守护");
  // The cell comes from the cache, which is filled by laying the table out.
  list->tableView()->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<ui::PreferenceCell>(list->cachedCellForSpecifier(switchRow));
  ASSERT_TRUE(cell && cell->control());
  EXPECT_TRUE(cell->control()->isOn());
  cell->control()->userDidSetOn(false);
  EXPECT_EQ(readConfig().at("Enabled"), plist::Value(false));
  // One tap gives exactly one post, whereas the sort sheet gives none.
  EXPECT_EQ(list->posts, 1);
  EXPECT_EQ(list->specifiers(), before);
  EXPECT_EQ(readConfig().at("AppConfigs"), presetConfig().at("AppConfigs"));
}

TEST_F(RootListTest, MissingKeysReadAsTheRowsDefault) {
  writeConfig({{"AppConfigs", plist::Dictionary{}}});
  makeList();
  auto switchRow = rowTitled(list->specifiers(), "启用守护");
  EXPECT_EQ(list->readPreferenceValue(switchRow), plist::Value(true));
  // The file changes under the same list and the same row, so the second read has to take its
  // value from the file and not from an earlier one.
  writeConfig({{"Enabled", false}});
  EXPECT_EQ(list->readPreferenceValue(switchRow), plist::Value(false));
}

TEST_F(RootListTest, ApplyNotificationReachesARegisteredListener) {
  writeConfig(presetConfig());
  // A plain controller instead of the fixture's list, whose posts are merely counted by the other
  // tests; here the notification has to travel through the notify library.
  auto real = std::make_shared<VantrellPrefsListController>();
  std::atomic<int> heard{0};
  int token = 0;
  // Registered before the write, so the listener is in place when the notification goes out.
  ASSERT_EQ(notify_register_dispatch("com.qel.vantrell/ApplyLimits", &token, dispatch::main_queue(), [&](int) { ++heard; }),
            static_cast<uint32_t>(NOTIFY_STATUS_OK));
  real->performConfigurationWrite([](plist::Dictionary &c) { c["Enabled"] = false; }, {.postNotification = true});
  // The handler is delivered on the main queue, so heard stays 0 until that queue is run.
  EXPECT_TRUE(runMainQueueUntil([&] { return heard > 0; }));
  // The handler refers to the local heard, so the registration is ended before the test returns.
  notify_cancel(token);
}

TEST_F(RootListTest, OneRefreshTimerWhileShownAndNoneAfter) {
  writeConfig(presetConfig());
  makeList();
  list->viewWillAppear(false);
  ui::TimerPtr timer = list->statusTimer;
  ASSERT_TRUE(timer && timer->isValid());
  EXPECT_DOUBLE_EQ(timer->timeInterval(), 1.5);
  // Appearing twice without disappearing in between must keep the timer already running; a second
  // one would double the refreshes.
  list->viewWillAppear(false);
  EXPECT_EQ(list->statusTimer, timer);
  list->viewDidDisappear(false);
  EXPECT_EQ(list->statusTimer, nullptr);
  // The test's own pointer keeps the timer object alive, which shows that it was invalidated and
  // not merely let go by the list.
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RootListTest, TheTimerRefreshesSubtitlesOnTheMainRunLoop) {
  writeConfig(presetConfig());
  makeList();
  list->viewWillAppear(false);
  auto row = rowTitled(list->specifiers(), "触控 (backboardd)");
  writeStatus({{"backboardd", plist::Dictionary{{"pid", 5}, {"n", -20}, {"p", 210}}}});
  // rfind with position 0 tests for a prefix, so only the status part of the subtitle is compared.
  // No refreshStatus() call is made here: the running timer has to bring the change about.
  EXPECT_TRUE(runMainQueueUntil([&] { return row->valueForKey("mc_subtitle")->text().rfind("p=210、n=-20、pid=5", 0) == 0; }));
  list->viewDidDisappear(false);
}

// Only the sort row opens the sort sheet: a target whose name or remark says 排序 opens its
// editor like any other, so it can be edited and deleted.
TEST_F(RootListTest, OnlyTheSortRowOpensTheSheetTargetsSayingSortOpenTheirEditor) {
  plist::Dictionary config = presetConfig();
  config["AppConfigs"] = plist::Dictionary{{"kbd", plist::Dictionary{{"Remark", "排序键盘"}}},
                                           {"排序d", plist::Dictionary{{"NiceValue", 3}}}};
  writeConfig(config);
  makeList();
  std::vector<std::string> performed;
  // Records the selector in place of a visible result, because the log row opens neither a sheet
  // nor an editor.
  list->registerSelector("showLog", [&](auto &) { performed.push_back("showLog"); });
  auto table = list->tableView();
  table->layoutIfNeeded();

  struct Case {
    const char *row;
    std::optional<std::string> editorFor;  // the target whose editor opens
    bool sheet;
  } cases[] = {
      {"排序键盘 (kbd)", "kbd", false},
      {"排序d", "排序d", false},
      {"列表排序", std::nullopt, true},
      {"查看日志", std::nullopt, false},
  };
  for (const Case &c : cases) {
    auto specifier = rowTitled(list->specifiers(), c.row);
    ASSERT_TRUE(specifier) << c.row;
    table->userDidSelectRow(*list->indexPathForSpecifier(specifier));
    auto presented = navigation->presentedViewController();
    EXPECT_EQ(presentedSheet(navigation) != nullptr, c.sheet) << c.row;
    auto form = std::dynamic_pointer_cast<ui::NavigationController>(presented);
    auto editor = form ? std::dynamic_pointer_cast<MCProcessEditViewController>(form->topViewController()) : nullptr;
    // Without an editor the left side is nullopt, which is what the sort and log rows expect. For
    // 排序键盘 (kbd) the editor holds the process name kbd, not the remark shown on the row.
    EXPECT_EQ(editor ? editor->procName() : std::nullopt, c.editorFor) << c.row;
    EXPECT_FALSE(table->indexPathForSelectedRow()) << c.row << ": the row is deselected";
    // Dismissed so that the next tap starts with nothing presented and is judged by its own
    // result.
    if (presented) navigation->dismissViewControllerAnimated(false);
  }
  // Exactly one entry: the log row performed its selector and the other three rows did not.
  EXPECT_EQ(performed, std::vector<std::string>{"showLog"});
}

TEST_F(RootListTest, RestoreRowIsRedAndLinksOpenTheirSettings) {
  writeConfig(presetConfig());
  makeList();
  auto table = list->tableView();
  table->layoutIfNeeded();
  auto restore = list->cachedCellForSpecifier(rowTitled(list->specifiers(), "恢复配置"));
  EXPECT_EQ(restore->textLabel()->textColor(), ui::Color::systemRedColor());
  // Empties the record of opened URLs, so that the next call returns just what this test opens.
  ui::Application::sharedApplication().takeOpenedURLs();
  table->userDidSelectRow(*list->indexPathForSpecifier(rowTitled(list->specifiers(), "TG分享频道")));
  EXPECT_EQ(ui::Application::sharedApplication().takeOpenedURLs(), std::vector<std::string>{"https://t.me/vantrell_share"});
  list->openURLString("not a link");
  // Neither a text that is no link nor a javascript URL may be opened, so the record has to stay
  // empty after both calls.
  list->openURLString("javascript:alert(1)");
  EXPECT_TRUE(ui::Application::sharedApplication().takeOpenedURLs().empty());
}

TEST_F(RootListTest, MissingConfigurationIsWrittenAsThePresetOnceAndAnExistingOneIsLeftAlone) {
  makeList();
  list->viewWillAppear(false);
  EXPECT_EQ(readConfig(), presetConfig());
  // Writing the preset posts one notification; below, the file that is left alone posts none.
  EXPECT_EQ(list->posts, 1);
  EXPECT_EQ(rowTitles(list->specifiers()).size(), 22u);
  list->viewDidDisappear(false);

  writeFile(prefsPath("com.qel.vantrell.plist"), "not a property list");
  // A new list, whose post count starts again at 0. The file exists but does not parse, and merely
  // showing the page must not replace it.
  makeList();
  list->viewWillAppear(false);
  EXPECT_EQ(list->posts, 0);
  std::ifstream in(prefsPath("com.qel.vantrell.plist"));
  // Compared as raw text, since this content is not a property list that readConfig() could
  // return.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a property list");
  list->viewDidDisappear(false);
}

}  // namespace
}  // namespace root_list_test
