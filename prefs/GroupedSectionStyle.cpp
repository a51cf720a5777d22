/*
 * Gives grouped tables their section headers, footers and rounded cell blocks. For a header or
 * footer a table asks twice, once for the view and once for its height, and the two functions read
 * the same text, so both must be given the same title or footer. The view functions share one
 * label builder and differ in how they pin the label. The footer's height repeats the insets and
 * font of its view, so a change to one has to be made in the other.
 */
#include "GroupedSectionStyle.h"

#include <cmath>
#include <limits>

namespace vantrell::style {

namespace {

const ui::Font kHeaderFont = ui::Font::systemFontOfSize(13, ui::kFontWeightMedium);
const ui::Font kFooterFont = ui::Font::systemFontOfSize(12, ui::kFontWeightMedium);
constexpr double kSideInset = 20;
constexpr double kTextInset = 6;

// The label is already inside the container when the pair is returned, because constraints between
// the two need a common ancestor. The caller still has to pin it, as autoresizing is switched off
// here.
std::pair<ui::ViewPtr, std::shared_ptr<ui::Label>> labelInContainer(const std::string &text, const ui::Font &font, int lines) {
  auto container = std::make_shared<ui::View>();
  container->setBackgroundColor(ui::Color::clearColor());
  auto label = std::make_shared<ui::Label>();
  label->setText(text);
  label->setFont(font);
  label->setTextColor(ui::Color::systemGrayColor());
  label->setNumberOfLines(lines);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  container->addSubview(label);
  return {container, label};
}

}  // namespace

ui::ViewPtr headerView(const std::optional<std::string> &title) {
  if (!title || title->empty()) return nullptr;
  auto [container, label] = labelInContainer(*title, kHeaderFont, 1);
  ui::View::activateConstraints({
      label->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor(), kSideInset),
      label->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor(), -kSideInset),
      label->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor(), -kTextInset),
  });
  return container;
}

double headerHeight(const std::optional<std::string> &title, int section) {
  if (title && !title->empty()) return kHeaderHeightWithTitle;
  return section == 0 ? ui::kCGFloatMin : kHeaderHeightWithoutTitle;
}

ui::ViewPtr footerView(const std::optional<std::string> &footer) {
  if (!footer) return nullptr;
  // Zero lines means no limit, so a long footer wraps instead of being cut off.
  auto [container, label] = labelInContainer(*footer, kFooterFont, 0);
  ui::View::activateConstraints({
      label->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor(), kSideInset),
      label->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor(), -kSideInset),
      label->topAnchor().constraintEqualToAnchor(container->topAnchor(), kTextInset),
      label->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor(), -kTextInset),
  });
  return container;
}

double footerHeight(const std::optional<std::string> &footer, double tableWidth) {
  if (!footer || footer->empty()) return ui::kCGFloatMin;
  // The text gets the width left between the side insets. On a table 390 wide that is 350; a
  // measured height of 28.3 is rounded up to 29, and the insets make it 41.
  ui::Rect measured = ui::boundingRectWithSize(
      *footer, ui::Size{tableWidth - 2 * kSideInset, std::numeric_limits<double>::max()},
      ui::kStringDrawingUsesLineFragmentOrigin | ui::kStringDrawingUsesFontLeading, kFooterFont);
  return std::ceil(measured.height) + 2 * kTextInset;
}

// In a section of three, row 0 gets the top corners, row 2 the bottom ones and row 1 a radius of
// 0. A lone row is both first and last and gets all four.
void decorateCell(ui::TableViewCell &cell, int row, int rowsInSection) {
  const bool first = row == 0;
  const bool last = row == rowsInSection - 1;
  const double radius = first || last ? kCellCornerRadius : 0;
  unsigned mask = 0;
  if (first) mask |= ui::kMinXMinYCorner | ui::kMaxXMinYCorner;
  if (last) mask |= ui::kMinXMaxYCorner | ui::kMaxXMaxYCorner;
  ui::Layer &layer = cell.layer();
  layer.setBorderWidth(0);
  layer.setBorderColor(ui::Color::clearColor());
  layer.setCornerRadius(radius);
  layer.setMaskedCorners(mask);
  layer.setMasksToBounds(true);
  // The background configuration carries a radius and stroke of its own, so it has to be given the
  // same shape as the layer.
  if (auto background = cell.backgroundConfiguration()) {
    background->cornerRadius = radius;
    background->strokeColor = ui::Color::clearColor();
    background->strokeWidth = 0;
    cell.setBackgroundConfiguration(background);
  }
  layer.setCornerCurve(ui::CornerCurve::Continuous);
}

}  // namespace vantrell::style
