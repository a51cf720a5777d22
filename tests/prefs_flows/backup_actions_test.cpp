// Import, export and restore of the configuration, and the log rows, from the root list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "MCLogViewController.h"
#include "case_name.h"
#include "config_import.h"
#include "pane_test_support.h"
#include "plist_bytes.h"

using namespace pane_test;
using vantrell::AppConfig;

using test_support::binaryPlistOf;
using test_support::xmlPlist;

namespace {

// Keeps the expected configuration in current_ and the pane under test in stack_. Tests compare
// the file on disk with current_, and read stack_.list->posts to see whether an action announced a
// change.
class BackupActionsTest : public testing::Test {
 protected:
  // Three top-level keys get values of their own, so a test can tell a configuration that kept
  // them from one that took them from an imported file. The configuration is on disk before the
  // list is created. One test also calls this by hand to start afresh within a loop.
  void SetUp() override {
    resetTree();
    current_ = vantrell::defaultPreset();
    current_[vantrell::kEnabled] = plist::Value(false);
    current_[vantrell::kLogSizeLimit] = plist::Value(int64_t{0});
    current_[vantrell::kSortBy] = plist::Value(int64_t{2});
    writeConfig(current_);
    stack_ = makeListOnStack();
  }

  // Shows the alert now presented, closes it with its only button, and returns title and message.
  std::pair<std::string, std::string> takeAlert() {
    auto alert = stack_.presented<ui::AlertController>();
    // The empty pair equals none of the expected texts, so a caller's comparison fails when no
    // alert was shown. ASSERT_TRUE can't be used here because it needs a function that returns
    // void.
    if (!alert) return {};
    EXPECT_EQ(alert->preferredStyle(), ui::AlertControllerStyle::Alert);
    EXPECT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions().at(0)->title(), "确定");
    // The texts are copied before the action is chosen, since choosing it closes the alert.
    std::pair<std::string, std::string> shown{alert->alertTitle().value_or(""), alert->message().value_or("")};
    alert->userDidChooseAction(0);
    return shown;
  }

  // Picks a file with these bytes in the import picker.
  std::pair<std::string, std::string> importBytes(const std::string &bytes) {
    // Goes through the selector name rather than a direct call, so the name itself is tested too.
    stack_.list->performSelector("importConfig");
    auto picker = stack_.presented<ui::DocumentPickerViewController>();
    if (!picker) return {};
    EXPECT_EQ(picker->mode(), ui::DocumentPickerMode::Import);
    EXPECT_EQ(picker->documentTypes(), (std::vector<std::string>{"com.apple.property-list", "public.item"}));
    EXPECT_EQ(picker->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_TRUE(picker->userDidPickFile("picked.plist", bytes));
    return takeAlert();
  }

  plist::Dictionary current_;
  ListOnStack stack_;
};

// The parameter is true for a binary property list and false for XML.
class ImportFormats : public BackupActionsTest, public ::testing::WithParamInterface<bool> {};

// The picked file also carries Enabled true and SortBy 0, while current_ has false and 2.
// Comparing the whole configuration shows that these two were ignored, that the old targets are
// gone rather than merged, and that both formats give the same result.
TEST_P(ImportFormats, ImportReplacesOnlyTheTargets) {
  const std::string twoTargets = xmlPlist(
      "<dict><key>Enabled</key><true/><key>SortBy</key><integer>0</integer><key>AppConfigs</key><dict>"
      "<key>kbd</key><dict><key>NiceValue</key><integer>-18</integer></dict>"
      "<key>com.example.one</key><dict><key>Remark</key><string>一</string></dict></dict></dict>");
  const plist::Dictionary expectedTargets = {{"kbd", plist::Dictionary{{vantrell::kNiceValue, -18}}},
                                     {"com.example.one", plist::Dictionary{{vantrell::kRemark, "一"}}}};
  const bool binary = GetParam();
  EXPECT_EQ(importBytes(binary ? binaryPlistOf(twoTargets) : twoTargets),
            (std::pair<std::string, std::string>{"成功", "配置导入成功并已生效"}));
  plist::Dictionary expected = current_;
  expected[vantrell::kAppConfigs] = plist::Value(expectedTargets);
  EXPECT_EQ(readConfig(), expected);
  EXPECT_EQ(stack_.list->posts, 1);
  size_t rows = 0;
  // Only target rows carry processName, so the sum counts targets: the list must already show the
  // two imported ones without being opened again.
  for (const auto &row : *stack_.list->specifiers()) rows += row->valueForKey("processName") != nullptr;
  EXPECT_EQ(rows, 2u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportFormats, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "binary" : "xml"; });

// The cases share one configuration, and its bytes and the post count are checked after the last
// of them, so a single write or post by one case fails the test.
TEST_F(BackupActionsTest, ImportOfAnythingElseFailsAndChangesNothing) {
  // Twenty thousand arrays are opened and not closed. A parser that recurses once per level
  // without a limit could exhaust the stack here instead of returning an error.
  std::string deep = "<dict><key>AppConfigs</key><dict><key>a</key><dict><key>x</key>";
  for (int i = 0; i < 20000; ++i) deep += "<array>";
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"text", "just some text\n"},
      {"only Enabled", xmlPlist("<dict><key>Enabled</key><true/></dict>")},
      {"AppConfigs an array", xmlPlist("<dict><key>AppConfigs</key><array/></dict>")},
      {"entry not a dictionary",
       xmlPlist("<dict><key>AppConfigs</key><dict><key>kbd</key><string>fast</string></dict></dict>")},
      {"deep nesting", deep},
      {"truncated binary", binaryPlistOf(xmlPlist("<dict><key>AppConfigs</key><dict/></dict>")).substr(0, 20)},
  };
  const std::string before = readText(configPath());
  for (const auto &[label, bytes] : cases) {
    EXPECT_EQ(importBytes(bytes), (std::pair<std::string, std::string>{"失败", "无效的配置文件"})) << label;
  }
  EXPECT_EQ(readText(configPath()), before);
  EXPECT_EQ(stack_.list->posts, 0);
}

TEST_F(BackupActionsTest, ImportOfAFileAboveTheBoundIsRefusedUnread) {
  const std::string big = prefsPath("big.plist");
  // The property list itself is valid and would be accepted. The trailing spaces push the file
  // past kMaxImportBytes by the length of the XML, so its size is the reason for the refusal.
  writeText(big, xmlPlist("<dict><key>AppConfigs</key><dict/></dict>") +
                     std::string(vantrell::backup::kMaxImportBytes, ' '));
  const std::string before = readText(configPath());
  auto picker = std::make_shared<ui::DocumentPickerViewController>(std::vector<std::string>{},
                                                                   ui::DocumentPickerMode::Import);
  // The delegate method is called directly so that it gets the path of a file already on disk.
  stack_.list->documentPickerDidPickDocumentsAtURLs(*picker, {ui::URL::fileURLWithPath(big)});
  EXPECT_EQ(takeAlert(), (std::pair<std::string, std::string>{"失败", "无效的配置文件"}));
  // An empty selection is not an error: it shows no alert and leaves the configuration as it is.
  stack_.list->documentPickerDidPickDocumentsAtURLs(*picker, {});
  EXPECT_EQ(stack_.presented<ui::AlertController>(), nullptr);
  EXPECT_EQ(readText(configPath()), before);
}

// An import reports success only when its write succeeded.
TEST_F(BackupActionsTest, AnImportWhoseWriteFailsReportsTheFailure) {
  // This content is importable, an empty target dictionary included, so a failure below comes from
  // the write and not from the check of the file.
  const std::string valid = xmlPlist("<dict><key>AppConfigs</key><dict><key>kbd</key><dict/></dict></dict>");
  const std::vector<std::pair<const char *, std::function<void()>>> cases = {
      {"no Preferences folder", [] { std::filesystem::remove_all(std::filesystem::path(configPath()).parent_path()); }},
      // Not a file that can be kept under another name, so it is not replaced.
      {"a folder at the configuration path", [] {
         std::filesystem::remove(configPath());
         std::filesystem::create_directory(configPath());
       }},
  };
  for (const auto &[label, make] : cases) {
    // The case before may have removed the Preferences folder or left a folder at the
    // configuration path, so the tree and the list are built anew for each case.
    SetUp();
    make();
    EXPECT_EQ(importBytes(valid), (std::pair<std::string, std::string>{"失败", "无效的配置文件"})) << label;
    // Holds for both cases: in the first nothing exists at the path, in the second the folder is
    // still there.
    EXPECT_FALSE(std::filesystem::is_regular_file(configPath())) << label;
  }
}

// One kind of awkward file; plant creates it at the path it is given, where nothing may exist yet.
struct Plant {
  const char *title;
  std::function<void(const std::string &)> plant;
};

// Runs the same three steps, import, clear log and export, for each kind of planted file.
class PlantedFile : public BackupActionsTest, public ::testing::WithParamInterface<Plant> {};

// Files planted at the picked path, the log or the configuration: none blocks or floods a read.
TEST_P(PlantedFile, AFifoADeviceOrAHugeFileNeverBlocksImportExportOrClearLog) {
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end. A regression
  // would therefore show up as a test that hangs or eats memory, not as a failed comparison.
  const auto &plant = GetParam().plant;
  auto picker = std::make_shared<ui::DocumentPickerViewController>(std::vector<std::string>{},
                                                                   ui::DocumentPickerMode::Import);
  const std::string before = readText(configPath());
  const std::string picked = prefsPath("picked.plist");
  plant(picked);
  stack_.list->documentPickerDidPickDocumentsAtURLs(*picker, {ui::URL::fileURLWithPath(picked)});
  EXPECT_EQ(takeAlert(), (std::pair<std::string, std::string>{"失败", "无效的配置文件"}));
  EXPECT_EQ(readText(configPath()), before);

  // Clearing the log empties only a regular file; anything else stays as it was.
  std::filesystem::remove(logPath());
  plant(logPath());
  // symlink_status looks at the link itself. Following it would report the character device and
  // hide that the link had been replaced.
  const auto type = std::filesystem::symlink_status(logPath()).type();
  stack_.list->clearLog();
  EXPECT_EQ(takeAlert(), (std::pair<std::string, std::string>{"提示", "日志已清空！"}));
  EXPECT_EQ(std::filesystem::symlink_status(logPath()).type(), type);
  // Of the plants only the 50 MB file is regular, so it alone must shrink to zero bytes. For the
  // others the alert still says the log was cleared, but the file keeps its type.
  if (type == std::filesystem::file_type::regular) {
    EXPECT_EQ(std::filesystem::file_size(logPath()), 0u);
  }

  // The export copies only a regular configuration of readable size; the sheet still opens.
  std::filesystem::remove(configPath());
  plant(configPath());
  stack_.list->exportConfig();
  auto share = stack_.presented<ui::ActivityViewController>();
  ASSERT_TRUE(share);
  // The sheet offers a path at which no copy was made; this also shows that no copy from an
  // earlier export is left there.
  EXPECT_FALSE(std::filesystem::exists(share->activityItems().at(0).path()));
  share->userDidFinish();
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedFile,
                         ::testing::Values(Plant{"a FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
                                           Plant{"a link to /dev/zero",
                                                 [](const std::string &path) { std::filesystem::create_symlink("/dev/zero", path); }},
                                           Plant{"50 MB",
                                                 [](const std::string &path) {
                                                   writeText(path, xmlPlist("<dict><key>AppConfigs</key><dict/></dict>"));
                                                   // Growing the file fills it with zero bytes, which
                                                   // gives the size without writing 50 MB of data.
                                                   std::filesystem::resize_file(path, 50u * 1024 * 1024);
                                                 }}),
                         test_support::ByTitle());

// Export copies the file as bytes, while import takes only AppConfigs from it. The two are
// therefore not inverse: the top-level settings in a backup don't come back.
TEST_F(BackupActionsTest, ExportOffersAByteCopyAndImportTakesBackOnlyTheTargets) {
  // Written by hand so the bytes differ from what the pane would write.
  writeText(configPath(), xmlPlist("<dict>\n\t<key>Enabled</key> <true/>\n<key>AppConfigs</key><dict><key>dasd</key>"
                              "<dict><key>NiceValue</key><integer>1</integer></dict></dict>"
                              "<key>SortBy</key><integer>1</integer></dict>"));
  // The share sheet removes its copy once it is done with it: read it while it is offered.
  const auto exportNow = [&] {
    stack_.list->performSelector("exportConfig");
    auto share = stack_.presented<ui::ActivityViewController>();
    EXPECT_TRUE(share);
    // The lambda returns a value, so it can't use ASSERT; the empty pair makes the comparisons in
    // the caller fail.
    if (!share || share->activityItems().size() != 1) return std::pair<std::string, std::string>();
    const std::string path = share->activityItems()[0].path();
    std::pair<std::string, std::string> offered{path, readText(path)};
    share->userDidFinish();
    return offered;
  };
  const std::string first = readText(configPath());
  const auto [backupPath, backup] = exportNow();
  EXPECT_TRUE(backupPath.ends_with("/Vantrell_Backup.plist"));
  EXPECT_EQ(backup, first);

  // A comment after the root element is legal XML. It changes the bytes but not the content, so it
  // shows whether the second export offers the new file and still imports.
  writeText(configPath(), first + "<!-- changed -->\n");
  const auto [againPath, again] = exportNow();
  EXPECT_EQ(againPath, backupPath);
  EXPECT_EQ(again, first + "<!-- changed -->\n");  // the copy is replaced

  // The backup holds Enabled true and SortBy 1. Putting current_ back first, with false and 2,
  // makes it visible that the import leaves both alone and brings in only the dasd target.
  writeConfig(current_);
  EXPECT_EQ(importBytes(again).first, "成功");
  plist::Dictionary expected = current_;
  expected[vantrell::kAppConfigs] = plist::Value(plist::Dictionary{{"dasd", plist::Dictionary{{vantrell::kNiceValue, 1}}}});
  EXPECT_EQ(readConfig(), expected);
}

// Without a file there is nothing to share, so an alert takes the place of the share sheet.
TEST_F(BackupActionsTest, ExportWithoutAConfigurationSaysItIsEmpty) {
  std::remove(configPath().c_str());
  stack_.list->exportConfig();
  EXPECT_EQ(takeAlert(), (std::pair<std::string, std::string>{"提示", "当前配置为空"}));
}

TEST_F(BackupActionsTest, RestoreAsksFirstThenWritesThePreset) {
  // Returns the alert while it is still presented, so each caller picks the answer: action 0
  // cancels, action 1 restores.
  const auto confirm = [&] {
    stack_.list->performSelector("restoreDefaultConfigAction");
    auto alert = stack_.presented<ui::AlertController>();
    EXPECT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "配置");
    EXPECT_EQ(alert->message(), "恢复到默认配置？会覆盖现有配置");
    EXPECT_EQ(alert->preferredStyle(), ui::AlertControllerStyle::Alert);
    EXPECT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "取消");
    EXPECT_EQ(alert->actions()[0]->style(), ui::AlertActionStyle::Cancel);
    EXPECT_EQ(alert->actions()[1]->title(), "恢复");
    EXPECT_EQ(alert->actions()[1]->style(), ui::AlertActionStyle::Destructive);
    return alert;
  };
  confirm()->userDidChooseAction(0);
  EXPECT_EQ(readConfig(), current_);
  EXPECT_EQ(stack_.list->posts, 0);

  confirm()->userDidChooseAction(1);
  // Unlike an import, a restore replaces the whole file: the three values changed in SetUp return
  // to the preset as well.
  EXPECT_EQ(readConfig(), vantrell::defaultPreset());
  EXPECT_EQ(stack_.list->posts, 1);
  // A restore ends silently, with no second alert to confirm it.
  EXPECT_EQ(stack_.navigation->presentedViewController(), nullptr);
}

TEST_F(BackupActionsTest, ShowLogOpensTheViewerOnTheLog) {
  stack_.list->performSelector("showLog");
  // The viewer is pushed onto the navigation stack, not presented over it, so it is found as the
  // top controller.
  auto viewer = std::dynamic_pointer_cast<MCLogViewController>(stack_.navigation->topViewController());
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->logPath(), logPath());
}

TEST_F(BackupActionsTest, ClearLogEmptiesOrCreatesTheLog) {
  writeText(logPath(), "[12-16 10:00:00] [守护] something\n");
  stack_.list->performSelector("clearLog");
  EXPECT_EQ(takeAlert(), (std::pair<std::string, std::string>{"提示", "日志已清空！"}));
  EXPECT_EQ(readText(logPath()), "");

  // Clearing also works when no log exists: it creates an empty one with the shared mode.
  std::remove(logPath().c_str());
  stack_.list->clearLog();
  EXPECT_EQ(takeAlert(), (std::pair<std::string, std::string>{"提示", "日志已清空！"}));
  struct stat info {};
  ASSERT_EQ(stat(logPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions with the
  // setuid, setgid and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, vantrell::kSharedFileMode);
  // Clearing the log doesn't touch the configuration, so nothing is posted.
  EXPECT_EQ(stack_.list->posts, 0);
}

}  // namespace
