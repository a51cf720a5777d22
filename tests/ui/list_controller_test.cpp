// Preference lists: sections from group rows, rows loaded from a property list, what a tap does
// per cell type, bound switches and link lists, and one-row reloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui.h"

namespace {

namespace fs = std::filesystem;

// Stands in for a real list screen: a test fills `rows`, and the table asks specifiers() for them.
// The rows are copied into the inherited `specifiers_` on first use, so later edits to `rows` show
// only after reloadSpecifiers.
class TestList : public ui::ListController {
 public:
  std::vector<ui::SpecifierPtr> rows;
  ui::SpecifierList specifiers() override {
    if (!specifiers_) specifiers_ = std::make_shared<const std::vector<ui::SpecifierPtr>>(rows);
    return specifiers_;
  }
  void reloadSpecifiers() override {
    // The cached copy must be dropped before the base class reloads, or specifiers() would go on
    // returning the old rows.
    specifiers_ = nullptr;
    ui::ListController::reloadSpecifiers();
  }
};

ui::SpecifierPtr row(const std::string &name, ui::CellType type, const std::shared_ptr<ui::Object> &target = nullptr) {
  return ui::Specifier::preferenceSpecifierNamed(name, target, type);
}

TEST(ListController, SectionsSplitAtGroupRowsWithTheirTitlesAndFooters) {
  auto list = std::make_shared<TestList>();
  auto footed = ui::Specifier::groupSpecifierWithName("B");
  footed->setProperty(plist::Value("below B"), ui::kFooterTextProperty);
  auto untitled = ui::Specifier::emptyGroupSpecifier();
  untitled->setProperty(plist::Value("from property"), "title");
  // Traced through: "loose" comes before any group and forms section 0, "A" opens section 1 with
  // a1 and a2, "B" opens section 2 with no rows, and the untitled group opens section 3 with c1.
  list->rows = {row("loose", ui::CellType::Link), ui::Specifier::groupSpecifierWithName("A"), row("a1", ui::CellType::Link),
                row("a2", ui::CellType::Button), footed, untitled, row("c1", ui::CellType::Link)};
  auto table = list->tableView();
  ASSERT_EQ(table->numberOfSections(), 4);
  EXPECT_EQ(table->numberOfRowsInSection(0), 1) << "rows before any group form a section of their own";
  EXPECT_EQ(table->numberOfRowsInSection(1), 2);
  EXPECT_EQ(table->numberOfRowsInSection(2), 0);
  // Rows ahead of the first group have no group row to take a title from, so the header is absent,
  // not an empty string.
  EXPECT_EQ(list->titleForHeaderInSection(*table, 0), std::nullopt);
  EXPECT_EQ(list->titleForHeaderInSection(*table, 1), "A");
  EXPECT_EQ(list->titleForFooterInSection(*table, 2), "below B");
  // The group was made without a name, so its header comes from the "title" property.
  EXPECT_EQ(list->titleForHeaderInSection(*table, 3), "from property");
  EXPECT_EQ(list->specifierAtIndexPath({1, 1})->name(), "a2");
  // Section 1 has rows 0 and 1 only; an index past the end gives null.
  EXPECT_EQ(list->specifierAtIndexPath({1, 2}), nullptr);
  EXPECT_EQ(list->indexPathForSpecifier(list->rows.back()), (ui::IndexPath{3, 0}));
}

TEST(ListController, TapsPerformTheRowsActionOnItsTarget) {
  auto list = std::make_shared<TestList>();
  std::vector<std::string> performed;
  // Actions are looked up by name on the row's target, and the tapped row arrives as the sender.
  // The handler casts it back to a specifier to log which row it was.
  list->registerSelector("link", [&](auto &sender) {
    performed.push_back("link:" + std::dynamic_pointer_cast<ui::Specifier>(sender)->name());
  });
  list->registerSelector("button", [&](auto &) { performed.push_back("button"); });
  list->registerSelector("plain", [&](auto &) { performed.push_back("plain"); });
  auto link = row("L", ui::CellType::Link, list);
  link->setAction("link");
  auto button = row("B", ui::CellType::Button, list);
  // The button has both kinds of action, and its button action wins: "plain" is missing from the
  // expected list.
  button->setAction("plain");
  button->setButtonAction("button");
  auto disabled = row("D", ui::CellType::Link, list);
  disabled->setAction("link");
  disabled->setProperty(plist::Value(false), ui::kEnabledProperty);
  auto unknown = row("U", ui::CellType::Link, list);
  // A name the target has not registered makes the tap do nothing; it must not stop the test.
  unknown->setAction("nobody answers this");
  list->rows = {link, button, disabled, unknown};
  auto table = list->tableView();
  // There is no group row, so all four rows are in section 0. Only the first two leave a trace,
  // and no row stays selected after its tap.
  for (int r = 0; r < 4; ++r) table->userDidSelectRow({0, r});
  EXPECT_EQ(performed, (std::vector<std::string>{"link:L", "button"}));
  EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST(ListController, RowsFromAPropertyListBindSwitchesAndLinkLists) {
  const fs::path bundle = fs::temp_directory_path() / ("ui-bundle-" + std::to_string(getpid()));
  fs::create_directories(bundle);
  // The items become rows[0] to rows[3]: group, switch, link list, button. The group row is the
  // section's header and not a table row, so table index {0, 0} is rows[1] and {0, 1} is rows[2].
  std::ofstream(bundle / "Root.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>items</key><array>
<dict><key>cell</key><string>PSGroupCell</string><key>label</key><string>G</string><key>footerText</key><string>F</string></dict>
<dict><key>cell</key><string>PSSwitchCell</string><key>label</key><string>On</string><key>key</key><string>On</string><key>default</key><true/></dict>
<dict><key>cell</key><string>PSLinkListCell</string><key>label</key><string>Size</string><key>key</key><string>Size</string>
  <key>default</key><integer>2</integer>
  <key>validValues</key><array><integer>1</integer><integer>2</integer></array>
  <key>validTitles</key><array><string>Small</string><string>Large</string></array></dict>
<dict><key>cell</key><string>PSButtonCell</string><key>label</key><string>Go</string><key>action</key><string>go</string></dict>
</array></dict></plist>)";
  auto list = std::make_shared<TestList>();
  list->setBundle(ui::Bundle::bundleWithPath(bundle.string()));
  // The list is passed as the target of its own rows, so their values are read and stored through
  // it.
  list->rows = list->loadSpecifiersFromPlistName("Root", list);
  // A property list that does not exist gives no rows.
  EXPECT_TRUE(list->loadSpecifiersFromPlistName("Missing", list).empty());
  ASSERT_EQ(list->rows.size(), 4u);
  EXPECT_EQ(list->rows[1]->cellType(), ui::CellType::Switch);
  EXPECT_EQ(list->rows[3]->action(), "go");
  // The raw property stays readable under its own key beside the parsed action.
  EXPECT_EQ(list->rows[3]->valueForKey("action")->text(), "go");

  auto nav = ui::NavigationController::withRoot(list);
  // The link list shows its choices on a screen pushed onto this navigation controller, so the
  // list has to be inside one before the tap.
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(nav);
  auto table = list->tableView();
  const auto &sections = table->layoutIfNeeded();
  auto switchCell = std::dynamic_pointer_cast<ui::PreferenceCell>(sections[0].cells[0]);
  ASSERT_TRUE(switchCell && switchCell->control());
  EXPECT_TRUE(switchCell->control()->isOn()) << "the default when nothing is stored";
  // The user's change goes through the cell to the stored preference, where false now takes
  // precedence over the default of true.
  switchCell->control()->userDidSetOn(false);
  EXPECT_EQ(list->readPreferenceValue(list->rows[1]), plist::Value(false));
  // The default 2 is the second of validValues, so the second of validTitles is shown.
  EXPECT_EQ(sections[0].cells[1]->detailTextLabel()->text(), "Large");

  table->userDidSelectRow({0, 1});
  auto choices = std::dynamic_pointer_cast<ui::TableViewController>(nav->topViewController());
  ASSERT_TRUE(choices && choices != list);
  const auto &choiceRows = choices->tableView()->layoutIfNeeded();
  // The current value 2 is at index 1, so that row carries the checkmark.
  EXPECT_EQ(choiceRows[0].cells[1]->accessoryType(), ui::CellAccessoryType::Checkmark);
  // Choosing row 0 stores the integer 1, the value at that index and not its title, and returns to
  // the list.
  choices->tableView()->userDidSelectRow({0, 0});
  EXPECT_EQ(nav->topViewController(), list) << "choosing goes back";
  EXPECT_EQ(list->readPreferenceValue(list->rows[2]), plist::Value(1));
  // The table is laid out again before the check, and the row's detail now reads "Small", the
  // title for 1.
  EXPECT_EQ(table->layoutIfNeeded()[0].cells[1]->detailTextLabel()->text(), "Small");
  fs::remove_all(bundle);
}

TEST(TableView, CellsAreMadeOnceAndReloadedRowByRow) {
  auto list = std::make_shared<TestList>();
  for (int i = 0; i < 3; ++i) list->rows.push_back(row("r" + std::to_string(i), ui::CellType::Link));
  auto table = list->tableView();
  // Looking up a cell does not make one; layout does.
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0})) << "no cell before layout";
  table->layoutIfNeeded();
  auto first = table->cellForRowAtIndexPath({0, 0}), second = table->cellForRowAtIndexPath({0, 1});
  // A second layout keeps the existing cells, so the same object comes back.
  table->layoutIfNeeded();
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), first);
  // Only this row's cell is dropped. The first row keeps the object it had, and the next layout
  // makes a new cell for the reloaded row.
  list->reloadSpecifier(list->rows[1]);
  EXPECT_EQ(list->cachedCellForSpecifier(list->rows[0]), first);
  EXPECT_FALSE(list->cachedCellForSpecifier(list->rows[1]));
  table->layoutIfNeeded();
  EXPECT_TRUE(list->cachedCellForSpecifier(list->rows[1]));
  // A full reload drops the first row's cell too, although the rebuilt list holds the same
  // specifier objects.
  list->reloadSpecifiers();
  EXPECT_FALSE(list->cachedCellForSpecifier(list->rows[0]));
}

}  // namespace
