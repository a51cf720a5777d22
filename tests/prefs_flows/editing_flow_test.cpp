// Adding, editing, renaming and deleting targets from the root list through the editor form.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "MCProcessEditViewController.h"
#include "case_name.h"
#include "pane_test_support.h"

using namespace pane_test;
using vantrell::AppConfig;

namespace {

// Tells whether a file was replaced or written in place: replacing it by a new file changes the
// number, writing into it does not. Returns 0 when stat fails.
ino_t inodeOf(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Drives the editor as a user would, through its fields and buttons, and then judges the result by
// the configuration on disk and the rows of the list.
class EditingFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    resetTree();
    plist::Dictionary config = vantrell::defaultPreset();
    // These three values are repeated in expectUntouchedTopLevelKeys, so change both together.
    config[vantrell::kLogSizeLimit] = plist::Value(int64_t{3000000});
    config[vantrell::kSortBy] = plist::Value(int64_t{2});
    config[vantrell::kEnabled] = plist::Value(false);
    writeConfig(config);
    stack_ = makeListOnStack();
  }

  // Searches the rows as they are now, so after a save it also shows whether the list was
  // refreshed. Rows without processName are passed over; nullptr means there is no such target.
  ui::SpecifierPtr rowFor(const std::string &name) {
    for (const ui::SpecifierPtr &row : *stack_.list->specifiers()) {
      const plist::Value *processName = row->valueForKey("processName");
      if (processName && processName->text() == name) return row;
    }
    return nullptr;
  }

  // The form sits inside a navigation controller of its own, which is what the list presents; its
  // bar holds the buttons the tests tap.
  std::shared_ptr<MCProcessEditViewController> presentedEditor() {
    auto navigation = stack_.presented<ui::NavigationController>();
    if (!navigation) return nullptr;
    EXPECT_EQ(navigation->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    return std::dynamic_pointer_cast<MCProcessEditViewController>(navigation->topViewController());
  }

  // The result points into config, so config must outlive it. A call on a temporary, such as
  // readConfig(), is fine only while the pointer is used within the same statement.
  const plist::Dictionary *storedTarget(const plist::Dictionary &config, const std::string &name) {
    const plist::Dictionary *targets = plist::findDictionary(config, vantrell::kAppConfigs);
    return targets ? plist::findDictionary(*targets, name) : nullptr;
  }

  // Editing a target rewrites the whole file, so the settings beside AppConfigs could get lost on
  // the way.
  void expectUntouchedTopLevelKeys(const plist::Dictionary &config) {
    EXPECT_EQ(*plist::find(config, vantrell::kLogSizeLimit), plist::Value(int64_t{3000000}));
    EXPECT_EQ(*plist::find(config, vantrell::kSortBy), plist::Value(int64_t{2}));
    EXPECT_EQ(*plist::find(config, vantrell::kEnabled), plist::Value(false));
  }

  // Taps the bar button instead of calling the save method, so the button's wiring is tested too.
  static void tapSave(MCProcessEditViewController &editor) { editor.navigationItem()->rightBarButtonItem()->userDidTap(); }

  ListOnStack stack_;
};

TEST_F(EditingFlowTest, AddingOverAnExistingNameReplacesItsEntry) {
  stack_.list->performSelector("addNewProcess");
  auto editor = presentedEditor();
  ASSERT_TRUE(editor);
  // A form opened for a new target has no original name, which sets it apart from one opened from
  // a row.
  EXPECT_FALSE(editor->procName().has_value());
  editor->nameField()->userDidChangeText("kbd");
  editor->niceField()->userDidChangeText("5");
  tapSave(*editor);

  const plist::Dictionary config = readConfig();
  const plist::Dictionary *kbd = storedTarget(config, "kbd");
  ASSERT_TRUE(kbd);
  // Only the typed number and StripManaged are stored. Nothing of the old kbd entry is merged in,
  // because the form was not opened on it.
  EXPECT_EQ(*kbd, (AppConfig{{vantrell::kNiceValue, 5}, {vantrell::kStripManaged, false}}));
  // The count stays at seven: the entry was replaced, not added a second time.
  EXPECT_EQ(plist::findDictionary(config, vantrell::kAppConfigs)->size(), 7u);
  expectUntouchedTopLevelKeys(config);
  EXPECT_EQ(stack_.list->posts, 1);
  EXPECT_EQ(stack_.navigation->presentedViewController(), nullptr);
}

// opened is the row that is tapped, typed the name in the field on saving. oldKept says whether an
// entry named opened must still exist afterwards, which holds only when both names are equal.
struct RenameCase {
  const char *title;
  std::string opened, typed;
  bool oldKept;
};

class SavingFromARow : public EditingFlowTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(SavingFromARow, SavingFromARowStoresUnderTheTypedName) {
  const RenameCase &c = GetParam();
  // Copies the entry, since the dictionary it is read from ends with this statement.
  const plist::Dictionary before = *storedTarget(readConfig(), c.opened);
  stack_.list->editProcess(rowFor(c.opened));
  auto editor = presentedEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->procName(), c.opened);
  editor->nameField()->userDidChangeText(c.typed);
  // An emptied field removes its key instead of storing an empty string, so the expected entry
  // below has no remark.
  editor->remarkField()->userDidChangeText("");
  tapSave(*editor);

  const plist::Dictionary config = readConfig();
  plist::Dictionary expected = before;  // the form writes every shown key back, and StripManaged
  expected.erase(vantrell::kRemark);
  expected[vantrell::kStripManaged] = plist::Value(false);
  ASSERT_TRUE(storedTarget(config, c.typed));
  // For the rename of sharingd to backboardd this means the stored entry is that of sharingd, with
  // nothing left from the old backboardd.
  EXPECT_EQ(*storedTarget(config, c.typed), expected);
  EXPECT_EQ(storedTarget(config, c.opened) != nullptr, c.oldKept);
  expectUntouchedTopLevelKeys(config);
  EXPECT_EQ(stack_.list->posts, 1);
  EXPECT_TRUE(rowFor(c.typed));
}

// Names are case sensitive: SpringBoard to springboard stores a new entry and removes the old one.
INSTANTIATE_TEST_SUITE_P(Names, SavingFromARow,
                         ::testing::Values(RenameCase{"rename moves the entry", "dasd", "dasd2", false},
                                           RenameCase{"a change of case is a new name", "SpringBoard", "springboard", false},
                                           RenameCase{"plain edit replaces in place", "kbd", "kbd", true},
                                           RenameCase{"onto another target replaced without a question", "sharingd",
                                                      "backboardd", false}),
                         test_support::ByTitle());

// Saving from the form keeps every key of the entry that the form does not show, and a number
// typed after an ideographic space is saved as that number.
TEST_F(EditingFlowTest, SavingKeepsKeysTheFormDoesNotShowAndReadsNumbersAfterUnicodeSpaces) {
  plist::Dictionary config = readConfig();
  plist::Dictionary targets = *plist::findDictionary(config, vantrell::kAppConfigs);
  plist::Dictionary kbd = *plist::findDictionary(targets, "kbd");
  // The list was already built in SetUp when these keys are written, so they survive only if the
  // entry is read from the file again afterwards.
  kbd["LaterSetting"] = plist::Value("kept");
  kbd["Schedule"] = plist::Value(plist::Dictionary{{"From", 8}, {"Days", plist::Array{plist::Value(1), plist::Value(2)}}});
  targets["kbd"] = plist::Value(kbd);
  config[vantrell::kAppConfigs] = plist::Value(targets);
  writeConfig(config);

  stack_.list->editProcess(rowFor("kbd"));
  auto editor = presentedEditor();
  ASSERT_TRUE(editor);
  editor->nameField()->userDidChangeText("kbd2");
  // U+3000 and the no-break space U+00A0 below are not ASCII spaces. Both must be skipped and the
  // sign kept, giving -5 and 64.
  editor->niceField()->userDidChangeText("\u3000-5");
  editor->activeField()->userDidChangeText("\u00A0" "64");
  tapSave(*editor);

  // Starts from the full entry, so the nested Schedule and fields that were not edited must come
  // through the rename unchanged as well.
  plist::Dictionary expected = kbd;
  expected[vantrell::kNiceValue] = plist::Value(int64_t{-5});
  expected[vantrell::kMemLimitActive] = plist::Value(int64_t{64});
  expected[vantrell::kStripManaged] = plist::Value(false);
  ASSERT_TRUE(storedTarget(readConfig(), "kbd2"));
  EXPECT_EQ(*storedTarget(readConfig(), "kbd2"), expected);
  EXPECT_FALSE(storedTarget(readConfig(), "kbd"));
}

TEST_F(EditingFlowTest, DeletingRemovesTheNameTheFormWasOpenedWith) {
  stack_.list->editProcess(rowFor("dasd"));
  auto editor = presentedEditor();
  ASSERT_TRUE(editor);
  // The name field now holds another existing target. Deleting by the typed name would remove kbd,
  // which the user never opened.
  editor->nameField()->userDidChangeText("kbd");
  // Row 0 of section 1 is the delete row of the form.
  editor->tableView()->userDidSelectRow(ui::IndexPath::forRow(0, 1));

  const plist::Dictionary config = readConfig();
  EXPECT_FALSE(storedTarget(config, "dasd"));
  EXPECT_TRUE(storedTarget(config, "kbd"));
  expectUntouchedTopLevelKeys(config);
  EXPECT_EQ(stack_.list->posts, 1);
  EXPECT_FALSE(rowFor("dasd"));
  EXPECT_EQ(stack_.navigation->presentedViewController(), nullptr);
}

TEST_F(EditingFlowTest, DeletingAMissingNameStillRewritesAndPosts) {
  const plist::Dictionary before = readConfig();
  const ino_t inode = inodeOf(configPath());
  // Deleting a name that isn't stored is no error. The same content is written to a new file and
  // one change is posted, as for a real deletion.
  stack_.list->deleteAppConfigForProcess("not-there");
  EXPECT_NE(inodeOf(configPath()), inode);  // replaced by a new file
  EXPECT_EQ(readConfig(), before);
  EXPECT_EQ(stack_.list->posts, 1);
}

TEST_F(EditingFlowTest, EmptyNameAndCancelCloseWithoutWriting) {
  const std::string before = readText(configPath());
  stack_.list->addNewProcess();
  auto editor = presentedEditor();
  ASSERT_TRUE(editor);
  // The nice value is typed but the name left empty. Saving then drops the input and closes the
  // form without an alert.
  editor->niceField()->userDidChangeText("3");
  tapSave(*editor);
  EXPECT_EQ(stack_.navigation->presentedViewController(), nullptr);

  stack_.list->editProcess(rowFor("kbd"));
  editor = presentedEditor();
  ASSERT_TRUE(editor);
  // The left bar button is Cancel, which closes the form without saving.
  editor->navigationItem()->leftBarButtonItem()->userDidTap();
  EXPECT_EQ(stack_.navigation->presentedViewController(), nullptr);

  // Comparing bytes rather than parsed content also catches a rewrite that stores equal values in
  // another form.
  EXPECT_EQ(readText(configPath()), before);
  EXPECT_EQ(stack_.list->posts, 0);
}

TEST_F(EditingFlowTest, ARowWhoseTargetLeftTheFileOpensEmptyAndSavesItAgain) {
  // The row is taken before the deletion, so it stands for a list that is older than the file.
  auto row = rowFor("dasd");
  stack_.list->deleteAppConfigForProcess("dasd");
  stack_.list->editProcess(row);
  auto editor = presentedEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->procName(), "dasd");
  // The name comes from the row but the entry from the file, so the form knows what it was opened
  // with and yet has no settings to show.
  EXPECT_FALSE(editor->config().has_value());
  EXPECT_EQ(editor->nameField()->text(), "dasd");
  EXPECT_EQ(editor->niceField()->text(), "");
  tapSave(*editor);
  // Empty fields store no key, so only StripManaged is written. The old values of dasd don't
  // return.
  EXPECT_EQ(*storedTarget(readConfig(), "dasd"), (AppConfig{{vantrell::kStripManaged, false}}));
}

TEST_F(EditingFlowTest, CallbacksOfAFormThatOutlivedItsListChangeNothing) {
  stack_.list->addNewProcess();
  auto editor = presentedEditor();
  ASSERT_TRUE(editor);
  const std::string before = readText(configPath());
  // The editor pointer keeps the form alive, so its save and delete callbacks now run without a
  // list. They must notice that and do nothing, rather than use the destroyed object.
  stack_ = ListOnStack{};  // the list and its stack go away; the form is still held here
  editor->nameField()->userDidChangeText("newcomer");
  tapSave(*editor);
  // Checked after the save because both callbacks lead back to the list, each by its own way.
  editor->deleteAction();
  EXPECT_EQ(readText(configPath()), before);
}

}  // namespace
