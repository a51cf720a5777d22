// Every write of the pane over a configuration file that exists but cannot be read keeps that
// file's bytes beside it, tells the user under which name, and then goes on; and every write
// that cannot replace the file (a full disk) says so, and the page shows what the file holds.
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "MCLogViewController.h"
#include "MCProcessEditViewController.h"
#include "case_name.h"
#include "plist_file.h"
#include "root_list_fixture.h"

namespace fs = std::filesystem;

namespace root_list_test {
namespace {

// A hand edit with one typo: a closing tag misspelt.
const std::string kTypo =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Enabled</key><true/><key>AppConfigs</key><dict>"
    "<key>kbd</key><dict><key>NiceValue</key><integer>-18</integr></dict></dict></dict></plist>\n";

// Binary mode keeps the bytes unchanged for the exact comparison with kTypo. A file that cannot be
// opened reads as an empty string.
std::string readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Looks in the folder that holds the configuration file itself. The order of the names is that of
// the directory, which is unspecified, so callers ask for the count before they use the first
// name.
std::vector<std::string> keptFiles() {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(fs::path(prefsPath("com.qel.vantrell.plist")).parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("com.qel.vantrell.plist.unreadable-")) names.push_back(name);
  }
  return names;
}

// Null both when nothing is presented and when something of another type is, so a caller can test
// for the kind of page it expects.
template <class T>
std::shared_ptr<T> presented(const ui::NavigationControllerPtr &navigation) {
  return std::dynamic_pointer_cast<T>(navigation->presentedViewController());
}

// The editor is presented inside a navigation controller of its own, so two casts are needed: one
// for that form and one for its top page.
std::shared_ptr<MCProcessEditViewController> presentedEditor(const ui::NavigationControllerPtr &navigation) {
  auto form = presented<ui::NavigationController>(navigation);
  return form ? std::dynamic_pointer_cast<MCProcessEditViewController>(form->topViewController()) : nullptr;
}

// Closes the alert now shown with its only button; its title and message.
std::pair<std::string, std::string> takeAlert(const ui::NavigationControllerPtr &navigation) {
  auto alert = presented<ui::AlertController>(navigation);
  // An action sheet, an alert with more than one button or no alert at all gives a pair of empty
  // strings, which matches none of the expected texts, so the caller's comparison fails.
  if (!alert || alert->preferredStyle() != ui::AlertControllerStyle::Alert || alert->actions().size() != 1) return {};
  std::pair<std::string, std::string> shown{alert->alertTitle().value_or(""), alert->message().value_or("")};
  // The texts are copied before the button is chosen, and choosing it makes way for a following
  // alert, as after an import over an unreadable file.
  alert->userDidChooseAction(0);
  return shown;
}

// The Preferences folder on a tiny file system of its own, filled up once the configuration is
// in: every later write of a file there fails for want of space, as on a full disk.
class FullPreferencesFolder {
 public:
  // The order matters: the mount covers whatever the folder held, so the configuration is written
  // after it, and the filler comes last because it leaves no room for the configuration. The name
  // x serves only to find the folder.
  explicit FullPreferencesFolder(const plist::Dictionary &config) : folder_(fs::path(prefsPath("x")).parent_path()) {
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted_) return;
    writeConfig(config);
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Each block is flushed so that a full file system shows in the stream's state at once instead
    // of leaving the data in a buffer. At 64 KiB and 4096 bytes a block, at most 16 blocks fit
    // before a write fails and the loop ends.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  ~FullPreferencesFolder() {
    // Nothing is unmounted if the mount failed. The filler's stream was closed when the
    // constructor returned, so it does not keep the file system busy, and the files on it vanish
    // with the mount.
    if (mounted_) umount(folder_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

enum class PaneWrite { masterSwitch, sortSheet, editorSave, editorDelete, restore, logAutoClearSize, import };

// Holds the user actions that the suites below share, so each write is driven the same way over an
// unreadable file and on a full disk.
class KeptConfigurationTest : public RootListTest {
 protected:
  void choose(size_t action) {
    auto sheet = presented<ui::AlertController>(navigation);
    // A failed ASSERT returns from this helper alone. The caller carries on, and the test still
    // reaches its own checks of the file and the alert.
    ASSERT_TRUE(sheet);
    sheet->userDidChooseAction(action);
  }

  // The switch's control in its cell, null when the list shows none.
  std::shared_ptr<ui::Switch> masterSwitch() {
    // The control is taken from a cached cell, so the table is laid out first to have the cell
    // created.
    list->tableView()->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ui::PreferenceCell>(list->cachedCellForSpecifier(rowTitled(list->specifiers(), "启用守护")));
    return cell ? cell->control() : nullptr;
  }

  // Makes one of the pane's writes as the user does; the import picks `importFile`, holding `targets`.
  void perform(PaneWrite write, const std::string &importFile, const plist::Dictionary &targets) {
    switch (write) {
      case PaneWrite::masterSwitch: {
        auto control = masterSwitch();
        ASSERT_TRUE(control);
        control->userDidSetOn(false);
        break;
      }
      case PaneWrite::sortSheet:
        list->sortProcessListFallback();
        // The third entry of the sheet, which stores 2 under SortBy.
        choose(2);
        break;
      case PaneWrite::editorSave: {
        list->addNewProcess();
        auto editor = presentedEditor(navigation);
        ASSERT_TRUE(editor);
        editor->nameField()->userDidChangeText("newcomer");
        editor->navigationItem()->rightBarButtonItem()->userDidTap();
        break;
      }
      case PaneWrite::editorDelete: {
        list->showProcessModalForName("kbd", std::nullopt);
        auto editor = presentedEditor(navigation);
        ASSERT_TRUE(editor);
        // The row at index 0 of section 1 is the one that deletes. Over the unreadable file there
        // is no kbd entry to remove, yet the write still takes place and leaves an empty
        // AppConfigs.
        editor->tableView()->userDidSelectRow(ui::IndexPath::forRow(0, 1));
        break;
      }
      case PaneWrite::restore:
        list->restoreDefaultConfigAction();
        choose(1);
        break;
      case PaneWrite::logAutoClearSize: {
        list->showLog();
        auto viewer = std::dynamic_pointer_cast<MCLogViewController>(navigation->topViewController());
        ASSERT_TRUE(viewer);
        // The viewer's view is loaded before its bar button is used, since the test does not wait
        // for the page to be shown. The fifth entry of the sheet that opens then stores a
        // LogSizeLimit of 0.
        viewer->loadViewIfNeeded();
        viewer->navigationItem()->rightBarButtonItem()->userDidTap();
        choose(4);
        break;
      }
      case PaneWrite::import: {
        // The file to import is made here with AppConfigs as its one key. The picker is not
        // presented: its delegate method is called directly with the file's URL, as if the user
        // had picked it.
        writeFile(importFile, plist::toXml(plist::Value(plist::Dictionary{{"AppConfigs", targets}})));
        auto picker = std::make_shared<ui::DocumentPickerViewController>(std::vector<std::string>{},
                                                                         ui::DocumentPickerMode::Import);
        list->documentPickerDidPickDocumentsAtURLs(*picker, {ui::URL::fileURLWithPath(importFile)});
        break;
      }
    }
  }
};

// Has one target, so the import accepts it. The full-disk suite passes an empty dictionary instead
// and expects the import to be refused.
const plist::Dictionary kImported{{"com.example.one", plist::Dictionary{{"NiceValue", 4}}}};

struct UnreadableCase {
  const char *title;
  PaneWrite write;
  // Judges the configuration read back after the write. Nothing of the unreadable file is carried
  // over: after the master switch the whole dictionary is Enabled = false, without the kbd entry
  // that kTypo mentions.
  std::function<bool(const plist::Dictionary &config)> written;
  // The import shows its own verdict first.
  std::optional<std::pair<std::string, std::string>> firstAlert = std::nullopt;
};

class UnreadableFile : public KeptConfigurationTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFile, EveryPaneWriteKeepsAnUnreadableFileAndGoesOn) {
  const UnreadableCase &c = GetParam();
  writeFile(prefsPath("com.qel.vantrell.plist"), kTypo);
  makeList();
  perform(c.write, prefsPath("picked.plist"), kImported);

  EXPECT_TRUE(c.written(readConfig())) << plist::toXml(plist::Value(readConfig()));
  const std::vector<std::string> kept = keptFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].ends_with("-1")) << kept[0];
  EXPECT_EQ(readBytes(prefsPath(kept[0])), kTypo);
  struct stat info {};
  ASSERT_EQ(stat(prefsPath(kept[0]).c_str(), &info), 0);
  // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits besides the permissions,
  // so one of those being set fails the test as well.
  EXPECT_EQ(info.st_mode & 07777, 0644u) << "kept as readable as it was, never world-writable";

  // The import's verdict comes first and has to be closed before the notice about the kept file
  // can be taken.
  if (c.firstAlert) {
    EXPECT_EQ(takeAlert(navigation), *c.firstAlert);
  }
  const std::pair<std::string, std::string> notice{"提示", "配置文件无法读取，原文件已另存为 " + kept[0]};
  // The notice may arrive through the main queue, so the queue runs until an alert is up. Taking
  // it at once could yield two empty strings.
  EXPECT_TRUE(runMainQueueUntil([&] { return presented<ui::AlertController>(navigation) != nullptr; }));
  EXPECT_EQ(takeAlert(navigation), notice);
}

INSTANTIATE_TEST_SUITE_P(
    PaneWrites, UnreadableFile,
    ::testing::Values(
        UnreadableCase{"master switch", PaneWrite::masterSwitch,
                       [](const plist::Dictionary &c) { return c == plist::Dictionary{{"Enabled", false}}; }},
        UnreadableCase{"sort sheet", PaneWrite::sortSheet,
                       [](const plist::Dictionary &c) { return c == plist::Dictionary{{"SortBy", 2}}; }},
        UnreadableCase{"editor save", PaneWrite::editorSave,
                       [](const plist::Dictionary &c) {
                         // Asks only whether the new entry is there; the values the editor gave it
                         // are not compared.
                         return plist::findDictionary(*plist::findDictionary(c, "AppConfigs"), "newcomer") != nullptr;
                       }},
        UnreadableCase{"editor delete", PaneWrite::editorDelete,
                       [](const plist::Dictionary &c) {
                         return c == plist::Dictionary{{"AppConfigs", plist::Dictionary{}}};
                       }},
        UnreadableCase{"restore", PaneWrite::restore, [](const plist::Dictionary &c) { return c == presetConfig(); }},
        UnreadableCase{"log auto-clear size", PaneWrite::logAutoClearSize,
                       [](const plist::Dictionary &c) { return c == plist::Dictionary{{"LogSizeLimit", 0}}; }},
        UnreadableCase{"import", PaneWrite::import,
                       [](const plist::Dictionary &c) { return c == plist::Dictionary{{"AppConfigs", kImported}}; },
                       std::pair<std::string, std::string>{"成功", "配置导入成功并已生效"}}),
    test_support::ByTitle());

struct FullDiskCase {
  const char *title;
  PaneWrite write;
  // The default serves six of the seven cases. The import overrides it because its empty target
  // list is rejected as an invalid file, not reported as a failed write.
  std::pair<std::string, std::string> alert{"失败", "配置文件写入失败，更改未生效"};
};

class FullDisk : public KeptConfigurationTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, AWriteThatCannotReplaceTheFileSaysSoAndThePageShowsTheFile) {
  const FullDiskCase &c = GetParam();
  // Not the preset, so that a restore would change it.
  plist::Dictionary config = presetConfig();
  // The sort sheet's choice of 2 differs from this 1 as well, so a write that got through would
  // show in the comparison below.
  config["SortBy"] = 1;
  // Stays in scope to the end of the test, so the reads below see the small file system before the
  // destructor unmounts it.
  FullPreferencesFolder full(config);
  if (!full.mounted()) GTEST_SKIP() << "mounting a file system needs root";
  makeList();
  // The file to import goes outside the full folder; inside it, the helper itself could not write
  // it.
  perform(c.write, jbroot() + "/var/mobile/picked.plist", plist::Dictionary{});

  EXPECT_EQ(readConfig(), config) << "the file is as it was";
  EXPECT_TRUE(runMainQueueUntil([&] { return presented<ui::AlertController>(navigation) != nullptr; }));
  EXPECT_EQ(takeAlert(navigation), c.alert);
  EXPECT_TRUE(keptFiles().empty());
  // The log case leaves another page on top and the switch may have no cell, so a null control is
  // accepted. With the master switch the user's tap turned it off, and the failed write has to
  // turn it back on.
  if (auto control = masterSwitch()) {
    EXPECT_TRUE(control->isOn()) << "the switch shows what the file holds";
  }
}

INSTANTIATE_TEST_SUITE_P(PaneWrites, FullDisk,
                         ::testing::Values(FullDiskCase{"master switch", PaneWrite::masterSwitch},
                                           FullDiskCase{"sort sheet", PaneWrite::sortSheet},
                                           FullDiskCase{"editor save", PaneWrite::editorSave},
                                           FullDiskCase{"editor delete", PaneWrite::editorDelete},
                                           FullDiskCase{"restore", PaneWrite::restore},
                                           FullDiskCase{"log auto-clear size", PaneWrite::logAutoClearSize},
                                           FullDiskCase{"import", PaneWrite::import, {"失败", "无效的配置文件"}}),
                         test_support::ByTitle());

class OneTap : public KeptConfigurationTest, public ::testing::WithParamInterface<bool> {};

// The parameter is true for the missing file. Both branches end with a readable preset in place,
// so the tap that follows has nothing to keep aside.
TEST_P(OneTap, OneTapOnTheSwitchOverAReadableOrMissingFileKeepsNothing) {
  const bool missing = GetParam();
  if (missing) {
    // A dangling link counts as missing: the preset replaces it when the page appears.
    fs::create_symlink("elsewhere.plist", prefsPath("com.qel.vantrell.plist"));
    makeList();
    list->viewWillAppear(false);
    // symlink_status does not follow links, so a regular file here proves that the link itself was
    // replaced. Writing through it would have created elsewhere.plist and left the link standing.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(prefsPath("com.qel.vantrell.plist"))));
    EXPECT_EQ(readConfig(), presetConfig());
    list->viewDidDisappear(false);
  } else {
    writeConfig(presetConfig());
    makeList();
  }
  list->setPreferenceValue(plist::Value(false), rowTitled(list->specifiers(), "启用守护"));
  EXPECT_EQ(readConfig().at("Enabled"), plist::Value(false));
  EXPECT_TRUE(keptFiles().empty());
  // The condition is false throughout, so the queue runs for the full 50 ms. Without this wait a
  // queued notice would come too late for the check below to see it.
  runMainQueueUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(navigation->presentedViewController());
}

INSTANTIATE_TEST_SUITE_P(Files, OneTap, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "missing" : "readable"; });

}  // namespace
}  // namespace root_list_test
