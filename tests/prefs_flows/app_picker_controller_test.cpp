// The installed-app picker over app bundles in the test root: what it lists, its search, its
// cells and the pick.
#include <gtest/gtest.h>

#include "MCAppListViewController.h"
#include "application_workspace.h"
#include "pane_test_support.h"

using namespace pane_test;

namespace {

// A 1 x 1 PNG.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\nIDATx\x9c"
    "c\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// The inner part of an Info.plist with both keys a listed app needs here. The texts go in
// unescaped, so they must not hold XML characters such as & or <.
std::string app(const std::string &id, const std::string &name) {
  return "<key>CFBundleIdentifier</key><string>" + id + "</string><key>CFBundleDisplayName</key><string>" + name +
         "</string>";
}

// Each test gets a fresh tree with seven bundles and a picker whose view has already loaded. What
// a test installs later is not in the list until the picker loads again.
class AppPickerTest : public testing::Test {
 protected:
  void SetUp() override {
    resetTree();
    // App 10 is installed before App 2, and apple before Apple, so the expected order cannot come
    // from the order of installation.
    installApp("A10.app", app("com.example.app10", "App 10"));
    installApp("A2.app", app("com.example.app2", "App 2"));
    writeText(installApp("Chat.app", app("com.tencent.xin", "微信"), "UUID-1") + "/AppIcon60x60@2x.png", kPng);
    // This bundle has an identifier but no name, the next one a name but no identifier; neither is
    // expected in the list.
    installApp("Nameless.app", "<key>CFBundleIdentifier</key><string>com.example.nameless</string>", "UUID-2");
    installApp("NoId.app", "<key>CFBundleName</key><string>No Identifier</string>", "UUID-3");
    installApp("Lower.app", app("org.lower", "apple"));
    installApp("Upper.app", app("org.upper", "Apple"));

    picker_ = std::make_shared<MCAppListViewController>();
    picker_->setSelectCallback([this](const std::string &id) { picked_.push_back(id); });
    // The picker is pushed on top of a plain controller, so that it has something to return to
    // when a pick closes it.
    navigation_ = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    navigation_->pushViewController(picker_, false);
    picker_->loadViewIfNeeded();
  }
  // The provider is set on the Image class, not on a picker, so it would otherwise stay in place
  // for the tests that follow.
  void TearDown() override { ui::Image::setApplicationIconProvider(nullptr); }

  std::vector<std::string> shownIds() {
    std::vector<std::string> ids;
    for (const auto &entry : picker_->filteredAppData()) ids.push_back(entry.id);
    return ids;
  }

  // Stands in for typing: sets the bar's text, then calls the picker's update method directly.
  void search(const std::string &text) {
    picker_->searchController()->searchBar()->setText(text);
    picker_->updateSearchResultsForSearchController(*picker_->searchController());
  }

  std::shared_ptr<MCAppListViewController> picker_;
  ui::NavigationControllerPtr navigation_;
  std::vector<std::string> picked_;
};

// Numbers in names count as numbers, so App 2 precedes App 10. Names that differ only in case are
// still ordered, Apple before apple, and 微信 follows the Latin names.
TEST_F(AppPickerTest, ListsNamedAppsInNameOrder) {
  EXPECT_EQ(picker_->title(), "选择应用");
  EXPECT_EQ(picker_->tableView()->style(), ui::TableViewStyle::Plain);
  EXPECT_EQ(picker_->navigationItem()->searchController(), picker_->searchController());
  EXPECT_FALSE(picker_->navigationItem()->hidesSearchBarWhenScrolling());
  EXPECT_FALSE(picker_->searchController()->obscuresBackgroundDuringPresentation());
  EXPECT_EQ(picker_->searchController()->searchBar()->placeholder(), "搜索名称或包名");
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"com.example.app2", "com.example.app10", "org.upper", "org.lower",
                                                  "com.tencent.xin"}));
}

// Letter case is ignored, but spaces count. "app " finds App 2 and App 10 and not Apple, and
// "apple " finds nothing, so the query is not trimmed. "tencent" occurs only in an identifier,
// which shows that identifiers are searched too.
TEST_F(AppPickerTest, SearchFiltersByNameOrIdentifier) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"APP 1", {"com.example.app10"}},
      {"tencent", {"com.tencent.xin"}},
      {"微信", {"com.tencent.xin"}},
      {"app ", {"com.example.app2", "com.example.app10"}},
      {"apple ", {}},
      {"", {"com.example.app2", "com.example.app10", "org.upper", "org.lower", "com.tencent.xin"}},
  };
  for (const auto &[query, expected] : cases) {
    search(query);
    EXPECT_EQ(shownIds(), expected) << '"' << query << '"';
    // The table has to count the filtered entries, not all the installed ones.
    EXPECT_EQ(picker_->tableView()->numberOfRowsInSection(0), static_cast<int>(expected.size()));
  }
}

TEST_F(AppPickerTest, CellsShowNameIdentifierAndASmallRoundedIcon) {
  // Reads the icon out of the installed bundle and returns null for an app that has none. The
  // middle argument is not used.
  ui::Image::setApplicationIconProvider([](const std::string &id, int, double scale) -> ui::ImagePtr {
    std::optional<std::string> png = apps::applicationIconPNG(id);
    return png ? ui::Image::imageWithData(*png, scale) : nullptr;
  });
  // One character that only 微信 contains, so the single cell left is the app with an icon file.
  search("微");
  const auto &sections = picker_->tableView()->layoutIfNeeded();
  ASSERT_EQ(sections.at(0).cells.size(), 1u);
  const ui::TableViewCell &withIcon = *sections[0].cells[0];
  EXPECT_EQ(withIcon.style(), ui::CellStyle::Subtitle);
  EXPECT_EQ(withIcon.textLabel()->text(), "微信");
  EXPECT_EQ(withIcon.detailTextLabel()->text(), "com.tencent.xin");
  EXPECT_EQ(withIcon.detailTextLabel()->textColor(), ui::Color::systemGrayColor());
  ASSERT_TRUE(withIcon.imageView()->image());
  // The source picture is 1 x 1, so the 29 points show that the icon is scaled to a fixed size.
  EXPECT_EQ(withIcon.imageView()->image()->size(), (ui::Size{29, 29}));
  EXPECT_EQ(withIcon.imageView()->layer().cornerRadius(), 6);
  EXPECT_TRUE(withIcon.imageView()->layer().masksToBounds());

  // The same cell reused for an app without an icon shows none.
  search("app 2");
  const auto &reused = picker_->tableView()->layoutIfNeeded();
  ASSERT_EQ(reused.at(0).cells.size(), 1u);
  EXPECT_EQ(reused[0].cells[0]->textLabel()->text(), "App 2");
  // App 2 was installed without an icon file, so the picker has to clear the image; setting it
  // only when there is one would leave the icon of 微信 here.
  EXPECT_EQ(reused[0].cells[0]->imageView()->image(), nullptr);
}

// The search leaves org.upper and org.lower, in that order. Row 1 is therefore org.lower, while
// row 1 of the full list is com.example.app10, so the pick has to look the row up in the filtered
// entries.
TEST_F(AppPickerTest, PickingWhileSearchingReturnsTheShownRowAndCloses) {
  search("org.");
  picker_->tableView()->layoutIfNeeded();
  picker_->tableView()->userDidSelectRow(ui::IndexPath::forRow(1, 0));
  EXPECT_EQ(picked_, std::vector<std::string>{"org.lower"});
  // Only the plain root controller is left, so the picker has been popped.
  EXPECT_EQ(navigation_->viewControllers().size(), 1u);
}

// The machine's desktop entries beside the bundles: named in the page's language, with the
// identifier the daemon matches and the icon theme's PNG.
TEST_F(AppPickerTest, ListsDesktopEntriesWithBothNamesTheirIdentifierAndIcon) {
  writeText(xdgDataDir() + "/applications/org.example.Editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Editor\nName[zh_CN]=编辑器\nIcon=org.example.Editor\n");
  writeText(xdgDataDir() + "/icons/hicolor/64x64/apps/org.example.Editor.png", kPng);
  // An entry in a subfolder gets its identifier from the whole path below applications, with a
  // dash for the slash: tools/calc.desktop becomes tools-calc.
  writeText(xdgDataHome() + "/applications/tools/calc.desktop", "[Desktop Entry]\nType=Application\nName=Calc\n");
  // NoDisplay=true keeps the helper out of the list.
  writeText(xdgDataDir() + "/applications/helper.desktop", "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n");
  // SetUp has already loaded the view, so loadViewIfNeeded would not read the new entries; calling
  // viewDidLoad again does.
  picker_->viewDidLoad();
  // Calc sorts in among the bundles by its name. 编辑器 comes after 微信, the order of their code
  // points and not of their pinyin, unlike the ties in the target rows.
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"com.example.app2", "com.example.app10", "org.upper", "org.lower",
                                                  "tools-calc", "com.tencent.xin", "org.example.Editor"}));

  search("edit");
  const auto &sections = picker_->tableView()->layoutIfNeeded();
  ASSERT_EQ(sections.at(0).cells.size(), 1u);
  const ui::TableViewCell &cell = *sections[0].cells[0];
  EXPECT_EQ(cell.textLabel()->text(), "编辑器");
  EXPECT_EQ(cell.textLabel()->englishText(), "Editor");
  EXPECT_EQ(cell.detailTextLabel()->text(), "org.example.Editor");
  ASSERT_TRUE(cell.imageView()->image());
  // No icon provider is set in this test, so the picture has to come from the theme folder, found
  // by the entry's Icon name. The size below is again 29 points, not the 64 of the folder.
  EXPECT_EQ(cell.imageView()->image()->bytes(), kPng);
  EXPECT_EQ(cell.imageView()->image()->size(), (ui::Size{29, 29}));

  // A bundle's name has no English of its own: the reused cell drops the editor's.
  search("app 2");
  const auto &reused = picker_->tableView()->layoutIfNeeded();
  ASSERT_EQ(reused.at(0).cells.size(), 1u);
  EXPECT_EQ(reused[0].cells[0]->textLabel()->englishText(), "");

  // The pick returns the entry's file name without ".desktop", not the name shown in the cell.
  search("Editor");
  picker_->tableView()->layoutIfNeeded();
  picker_->tableView()->userDidSelectRow(ui::IndexPath::forRow(0, 0));
  EXPECT_EQ(picked_, std::vector<std::string>{"org.example.Editor"});
}

// A plain TEST, so the fixture's SetUp does not run; the tree is emptied here and nothing is
// installed in it. The picker also loads without a navigation controller.
TEST(AppPickerEmptyTest, NoInstalledAppsGivesAnEmptyList) {
  resetTree();
  auto picker = std::make_shared<MCAppListViewController>();
  picker->loadViewIfNeeded();
  EXPECT_TRUE(picker->appData().empty());
  EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 0);
}

}  // namespace
