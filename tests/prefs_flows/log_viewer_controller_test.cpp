// The log viewer page: its set-up, the refresh that follows the file off the main thread, and
// the auto-clear sheet.
#include <gtest/gtest.h>

#include <filesystem>

#include "MCLogViewController.h"
#include "pane_test_support.h"

using namespace pane_test;

namespace {

// Runs the log page against a real file and waits on the main queue for what the page shows. SetUp
// gives the viewer its path before the view loads and pushes it above a plain root page. From
// there a test either asks for a single refresh itself or calls viewWillAppear, which starts the
// repeating timer. The sheet tests tap the bar button, find the sheet through the navigation
// controller, and compare the config file afterwards.
class LogViewerTest : public testing::Test {
 protected:
  void SetUp() override {
    resetTree();
    viewer_ = std::make_shared<MCLogViewController>();
    viewer_->setLogPath(logPath());
    navigation_ = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    navigation_->pushViewController(viewer_, false);
    viewer_->loadViewIfNeeded();
  }
  // Stops a timer that a test left running. One test has already made this call itself, so a
  // second one must do no harm.
  void TearDown() override { viewer_->viewDidDisappear(false); }

  // Refreshes until the view shows `expected` (the refresh itself is asynchronous).
  bool refreshUntilShown(const std::string &expected) {
    // Only one refresh is requested, so the file must be in its final state before the call. Text
    // that is already on screen would end the wait at once, which is why each step of a test
    // expects something other than the step before.
    viewer_->refreshLog();
    return runMainQueueUntil([&] { return viewer_->textView()->text() == expected; });
  }

  std::shared_ptr<MCLogViewController> viewer_;
  // The auto-clear sheet is looked up here, as the controller that presents it.
  ui::NavigationControllerPtr navigation_;
};

TEST_F(LogViewerTest, PageSetUp) {
  EXPECT_EQ(viewer_->title(), "运行日志");
  EXPECT_EQ(viewer_->view()->backgroundColor(), ui::Color::blackColor());
  EXPECT_EQ(viewer_->navigationItem()->rightBarButtonItem()->title(), "🥵");
  const ui::TextView &text = *viewer_->textView();
  EXPECT_FALSE(text.isEditable());
  EXPECT_EQ(text.font(), ui::Font::monospacedSystemFontOfSize(14, ui::kFontWeightRegular));
  EXPECT_EQ(text.textColor(), ui::Color::whiteColor());
  EXPECT_EQ(text.backgroundColor(), ui::Color::blackColor());
  // With non-contiguous layout a text view may leave parts of a long text unmeasured, and a scroll
  // to the end could then land in the wrong place.
  EXPECT_FALSE(text.allowsNonContiguousLayout());
  EXPECT_EQ(text.superview(), viewer_->view().get());
}

TEST_F(LogViewerTest, ShowsTheLogsWindowColouredAndScrolledToTheEnd) {
  std::string log;
  // The three tags take turns, so the window holds pink, blue and plain lines.
  for (int i = 0; log.size() < 60000; ++i) {
    log += "[12-16 10:00:00] [" + std::string(i % 3 == 0 ? "守护" : i % 3 == 1 ? "配置" : "进程") + "] line " +
           std::to_string(i) + "\n";
  }
  writeText(logPath(), log);
  const std::string tail = log.substr(log.size() - 50000);
  const std::string expected = tail.substr(tail.find('\n') + 1);

  viewer_->viewWillAppear(false);
  ASSERT_TRUE(runMainQueueUntil([&] { return viewer_->textView()->text() == expected; }));
  EXPECT_TRUE(viewer_->refreshTimer());
  EXPECT_EQ(viewer_->lastLogLength(), viewer_->textView()->attributedText().length());

  // Every run past the base font and colour is one whole line in its tag's colour.
  const ui::AttributedString &styled = viewer_->textView()->attributedText();
  // Runs 0 and 1 are the base font and colour, so at least one coloured line must follow.
  ASSERT_GE(styled.runs().size(), 3u);
  EXPECT_EQ(styled.runs()[0].font, ui::Font::monospacedSystemFontOfSize(14, ui::kFontWeightRegular));
  EXPECT_EQ(styled.runs()[1].color, ui::Color::whiteColor());
  size_t pink = 0, blue = 0;
  for (size_t i = 2; i < styled.runs().size(); ++i) {
    const ui::Range range = styled.runs()[i].range;
    // Ranges count UTF-16 units while substr counts bytes: 守护 is 2 units but 6 bytes.
    const size_t from = ui::utf8OffsetOfUtf16(expected, range.location);
    const std::string line = expected.substr(from, ui::utf8OffsetOfUtf16(expected, range.location + range.length) - from);
    if (styled.runs()[i].color == ui::Color::systemPinkColor()) {
      ++pink;
      EXPECT_NE(line.find("[守护]"), std::string::npos) << line;
    } else {
      // Lines tagged 进程 get no run of their own, so what is not pink has to be blue.
      ++blue;
      EXPECT_EQ(styled.runs()[i].color, ui::Color::rgba(0.2, 0.7, 1.0, 1.0));
      EXPECT_NE(line.find("[配置]"), std::string::npos) << line;
    }
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  // Without these counts the loop would also pass if one of the two colours never appeared.
  EXPECT_GT(pink, 0u);
  EXPECT_GT(blue, 0u);

  // 100 ms later the last character is scrolled into view.
  ASSERT_TRUE(runMainQueueUntil([&] { return viewer_->textView()->scrollRequests() == 1; }));
  // One unit long and starting at length - 1, which is the final line feed here.
  EXPECT_EQ(viewer_->textView()->scrollTarget(), (ui::Range{styled.length() - 1, 1}));

  viewer_->viewDidDisappear(false);
  EXPECT_FALSE(viewer_->refreshTimer());
}

TEST_F(LogViewerTest, FollowsTheFileAsItChanges) {
  ASSERT_TRUE(refreshUntilShown("暂无日志或守护进程未启动。"));
  // 13 UTF-16 units, not the 39 bytes that the message takes in UTF-8.
  EXPECT_EQ(viewer_->lastLogLength(), 13u);

  // An empty file is shown as empty text; the message is for a missing one.
  writeText(logPath(), "");
  ASSERT_TRUE(refreshUntilShown(""));
  writeText(logPath(), "[12-16 10:00:00] [守护] 一\n");
  ASSERT_TRUE(refreshUntilShown("[12-16 10:00:00] [守护] 一\n"));

  // A rewrite of the same length is shown too (its modification time is set apart, as two
  // writes may share a clock tick).
  const auto modified = std::filesystem::last_write_time(logPath());
  writeText(logPath(), "[12-16 10:00:01] [守护] 二\n");
  std::filesystem::last_write_time(logPath(), modified + std::chrono::seconds(1));
  ASSERT_TRUE(refreshUntilShown("[12-16 10:00:01] [守护] 二\n"));
  EXPECT_EQ(viewer_->textView()->attributedText().runs().back().color, ui::Color::systemPinkColor());

  writeText(logPath(), "");  // emptied by the pane
  ASSERT_TRUE(refreshUntilShown(""));
}

TEST_F(LogViewerTest, RepeatingTimerRefreshesWhileShown) {
  viewer_->viewWillAppear(false);
  const ui::TimerPtr timer = viewer_->refreshTimer();
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->timeInterval(), 1.0);
  viewer_->viewWillAppear(false);
  EXPECT_EQ(viewer_->refreshTimer(), timer);  // no second timer
  // The test does not call refreshLog, so the text has to arrive through what viewWillAppear
  // started.
  writeText(logPath(), "[12-16 10:00:00] [配置] later\n");
  EXPECT_TRUE(runMainQueueUntil([&] { return viewer_->textView()->text() == "[12-16 10:00:00] [配置] later\n"; }));
}

TEST_F(LogViewerTest, AutoClearSheetMarksTheCurrentSizeAndStoresTheChoice) {
  // The tick needs an exact match in bytes: 1048576 is 1024 * 1024, the 1 MB choice, whereas
  // 3000000 equals none of the sizes. With no limit set by the test, the default of 2 MB is
  // ticked.
  const std::vector<std::pair<std::optional<int64_t>, std::string>> marks = {
      {std::nullopt, "2 MB(默认) ✓"}, {1048576, "1 MB ✓"}, {0, "从不 ✓"}, {3000000, ""}, {-1, ""}};
  for (const auto &[limit, marked] : marks) {
    plist::Dictionary config = vantrell::defaultPreset();
    // Tests whether a limit is given, not its value, so a limit of 0 is written too.
    if (limit) config[vantrell::kLogSizeLimit] = plist::Value(*limit);
    writeConfig(config);
    viewer_->navigationItem()->rightBarButtonItem()->userDidTap();
    auto sheet = std::dynamic_pointer_cast<ui::AlertController>(navigation_->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle(), "自动清理日志");
    EXPECT_EQ(sheet->message(), "选择当日志达到多大时自动清空？");
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    std::vector<std::string> titles;
    for (const auto &action : sheet->actions()) titles.push_back(action->title());
    // Four sizes and "从不" at 0 to 4, then cancel at 5; the indexes below rely on this order.
    ASSERT_EQ(titles.size(), 6u);
    EXPECT_EQ(titles[5], "取消");
    EXPECT_EQ(sheet->actions()[5]->style(), ui::AlertActionStyle::Cancel);
    std::vector<std::string> markedTitles;
    for (const std::string &title : titles) {
      if (title.ends_with(" ✓")) markedTitles.push_back(title);
    }
    // The whole list is compared, so a second tick would fail as well as a wrong one.
    EXPECT_EQ(markedTitles, marked.empty() ? std::vector<std::string>{} : std::vector<std::string>{marked});
    // Closes the sheet by cancel, so that the next pass can write another limit and open a new
    // one.
    sheet->userDidChooseAction(5);
  }

  // "从不" stores 0 and keeps the rest of the file.
  viewer_->navigationItem()->rightBarButtonItem()->userDidTap();
  auto sheet = std::dynamic_pointer_cast<ui::AlertController>(navigation_->presentedViewController());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->actions()[4]->title(), "从不");
  sheet->userDidChooseAction(4);
  plist::Dictionary expected = vantrell::defaultPreset();
  // The last pass left the preset with a limit of -1 in the file. Comparing the entire dictionary
  // shows that the choice replaced this one key and kept the others.
  expected[vantrell::kLogSizeLimit] = plist::Value(int64_t{0});
  EXPECT_EQ(readConfig(), expected);
  EXPECT_EQ(navigation_->presentedViewController(), nullptr);
}

}  // namespace
