// The grouped look: header and footer views and heights, row heights, and the rounded corners of
// each section's cells, as the root list computes them.
#include <cmath>

#include "GroupedSectionStyle.h"
#include "root_list_fixture.h"

namespace root_list_test {
namespace {

namespace style = vantrell::style;

// A titled section gets 38 points and an untitled one 15, except the first section, which
// collapses to kCGFloatMin. That value has to stay above 0, because a table view may take a height
// of 0 as a request for its default.
TEST(SectionStyle, HeaderAndFooterHeightsAndViews) {
  EXPECT_EQ(style::headerHeight(std::string("日志"), 2), 38);
  EXPECT_EQ(style::headerHeight(std::nullopt, 2), 15);
  EXPECT_EQ(style::headerHeight(std::string(""), 1), 15);
  EXPECT_EQ(style::headerHeight(std::nullopt, 0), ui::kCGFloatMin);
  EXPECT_GT(ui::kCGFloatMin, 0);

  // For headers an empty title counts as none, in the view as in the height. Footers differ: an
  // empty text still gives a view, but its height is the minimum.
  EXPECT_FALSE(style::headerView(std::nullopt));
  EXPECT_FALSE(style::headerView(std::string("")));
  auto header = style::headerView(std::string("关于我们"));
  ASSERT_TRUE(header && header->subviews().size() == 1);
  auto label = std::dynamic_pointer_cast<ui::Label>(header->subviews()[0]);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->font(), ui::Font::systemFontOfSize(13, ui::kFontWeightMedium));
  EXPECT_EQ(label->textColor(), ui::Color::systemGrayColor());
  EXPECT_EQ(label->constraintConstant(ui::LayoutAttribute::Leading), 20);
  // Trailing and bottom constants point inwards, hence the minus signs. With no top constraint,
  // the label sits 6 points above the bottom of the header however tall the header is.
  EXPECT_EQ(label->constraintConstant(ui::LayoutAttribute::Trailing), -20);
  EXPECT_EQ(label->constraintConstant(ui::LayoutAttribute::Bottom), -6);
  EXPECT_FALSE(label->constraintConstant(ui::LayoutAttribute::Top));

  EXPECT_FALSE(style::footerView(std::nullopt));
  auto emptyFooter = style::footerView(std::string(""));
  ASSERT_TRUE(emptyFooter) << "an empty footer still gets its (empty) label";
  EXPECT_EQ(style::footerHeight(std::string(""), 390), ui::kCGFloatMin);
  EXPECT_EQ(style::footerHeight(std::nullopt, 390), ui::kCGFloatMin);

  const std::string longText(400, 'x');
  const double wide = style::footerHeight(longText, 700), narrow = style::footerHeight(longText, 300);
  EXPECT_GT(narrow, wide) << "the footer wraps at the table's width";
  EXPECT_EQ(wide, std::ceil(wide)) << "whole points";
}

TEST(SectionStyle, OuterCellsOfASectionAreRounded) {
  struct Case {
    int row, rows;
    // Corner bits as Core Animation numbers them: 1 and 2 are the top corners, 4 and 8 the bottom
    // ones. A first row therefore has 1 + 2 = 3, a last row 4 + 8 = 12, a single row all four, 15,
    // and a middle row 0.
    unsigned mask;
    double radius;
  } cases[] = {{0, 1, 15, 25}, {0, 3, 3, 25}, {1, 3, 0, 0}, {2, 3, 12, 25}};
  for (const auto &c : cases) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "");
    // The cell starts with a radius, a stroke and a border of its own, so the checks below show
    // that decorateCell overwrites them and does not just leave defaults alone.
    cell->setBackgroundConfiguration(ui::BackgroundConfiguration{10, ui::Color::blackColor(), 2});
    cell->layer().setBorderWidth(3);
    style::decorateCell(*cell, c.row, c.rows);
    EXPECT_EQ(cell->layer().maskedCorners(), c.mask) << c.row << "/" << c.rows;
    EXPECT_EQ(cell->layer().cornerRadius(), c.radius);
    EXPECT_EQ(cell->layer().borderWidth(), 0);
    EXPECT_TRUE(cell->layer().masksToBounds());
    EXPECT_EQ(cell->layer().cornerCurve(), ui::CornerCurve::Continuous);
    EXPECT_EQ(cell->backgroundConfiguration(), (ui::BackgroundConfiguration{c.radius, ui::Color::clearColor(), 0}));
  }
  // A cell that was first in its section and is shown in the middle loses its corners.
  auto reused = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "");
  // Row 0 of 3 sets the radius to 25 and the mask to 3; the second call has to write both back to
  // 0, not skip the middle row.
  style::decorateCell(*reused, 0, 3);
  style::decorateCell(*reused, 1, 3);
  EXPECT_EQ(reused->layer().maskedCorners(), 0u);
  EXPECT_EQ(reused->layer().cornerRadius(), 0);
}

TEST_F(RootListTest, TheRootListUsesTheStyleForItsSections) {
  writeConfig(presetConfig());
  // With the daemon running: no banner over the first section.
  DaemonLockFile running(true);
  // The lock is already held when the list is built, and running lives to the end of the test, so
  // the layout below sees a running daemon too.
  makeList();
  auto table = list->tableView();
  EXPECT_EQ(table->style(), ui::TableViewStyle::InsetGrouped);
  const auto &sections = table->layoutIfNeeded();
  // The shipped groups in order: the daemon switch, the targets, the log and the about section.
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].headerHeight, ui::kCGFloatMin);
  EXPECT_FALSE(sections[0].headerView);
  EXPECT_EQ(sections[1].headerHeight, 38);
  EXPECT_TRUE(sections[1].headerView);
  EXPECT_GT(sections[1].footerHeight, 12) << "the target section has a footer";
  EXPECT_EQ(sections[3].footerHeight, ui::kCGFloatMin) << "the about section has none";
  // Row heights: 72 for target rows, 50 for the others.
  EXPECT_EQ(sections[1].rowHeights.front(), 50);
  // The target section mixes both heights: it opens with 列表排序 at 50 and ends with the last target
  // at 72.
  EXPECT_EQ(sections[1].rowHeights.back(), 72);
  EXPECT_EQ(sections[0].rowHeights, std::vector<double>{50});
  EXPECT_EQ(list->heightForRowAtIndexPath(*table, ui::IndexPath{99, 0}), 50) << "no row there";
  // A one-row section is rounded all round; the target section's first and last cells are its
  // outer corners.
  EXPECT_EQ(sections[0].cells[0]->layer().maskedCorners(), 15u);
  EXPECT_EQ(sections[1].cells.front()->layer().maskedCorners(), 3u);
  // The cell at index 1 is 添加进程, an inner row, so it has no rounded corners.
  EXPECT_EQ(sections[1].cells[1]->layer().maskedCorners(), 0u);
  EXPECT_EQ(sections[1].cells.back()->layer().maskedCorners(), 12u);
}

}  // namespace
}  // namespace root_list_test
