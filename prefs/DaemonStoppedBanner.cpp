/*
 * Builds the banner that says the daemon is stopped, and works out the height it needs for a given
 * table width. A clear container holds an inset, tinted box, which holds the label. Both functions
 * share the font and inset constants, so a spacing changed in the constraints must change in the
 * height sum too.
 */
#include "DaemonStoppedBanner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrell::style {

namespace {

const ui::Font kBannerFont = ui::Font::systemFontOfSize(13, ui::kFontWeightMedium);
constexpr double kSideInset = 16;
constexpr double kTopInset = 10;
constexpr double kBottomInset = 4;
constexpr double kTextPadding = 10;
constexpr int kLinesAtLeast = 2;

}  // namespace

ui::ViewPtr daemonStoppedBanner() {
  auto container = std::make_shared<ui::View>();
  container->setBackgroundColor(ui::Color::clearColor());
  auto box = std::make_shared<ui::View>();
  box->setBackgroundColor(ui::Color::rgba(1, 149 / 255.0, 0, 0.16));
  box->layer().setCornerRadius(10);
  box->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto label = std::make_shared<ui::Label>();
  label->setText(kDaemonStoppedText);
  label->setFont(kBannerFont);
  label->setTextColor(ui::Color::rgba(178 / 255.0, 80 / 255.0, 0, 1));
  // With 0 the text wraps as far as it needs, matching the unlimited height it is measured with
  // below.
  label->setNumberOfLines(0);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  box->addSubview(label);
  container->addSubview(box);
  ui::View::activateConstraints({
      box->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor(), kSideInset),
      box->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor(), -kSideInset),
      box->topAnchor().constraintEqualToAnchor(container->topAnchor(), kTopInset),
      box->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor(), -kBottomInset),
      label->leadingAnchor().constraintEqualToAnchor(box->leadingAnchor(), kTextPadding),
      label->trailingAnchor().constraintEqualToAnchor(box->trailingAnchor(), -kTextPadding),
      label->topAnchor().constraintEqualToAnchor(box->topAnchor(), kTextPadding),
      label->bottomAnchor().constraintEqualToAnchor(box->bottomAnchor(), -kTextPadding),
  });
  return container;
}

double daemonStoppedBannerHeight(double tableWidth) {
  // Inset and padding are lost on both sides: a table 390 wide leaves 390 - 2 * (16 + 10) = 338
  // for the text.
  const ui::Size room{tableWidth - 2 * (kSideInset + kTextPadding), std::numeric_limits<double>::max()};
  const unsigned options = ui::kStringDrawingUsesLineFragmentOrigin | ui::kStringDrawingUsesFontLeading;
  const double text = ui::boundingRectWithSize(kDaemonStoppedText, room, options, kBannerFont).height;
  const double line = ui::boundingRectWithSize("守", room, options, kBannerFont).height;
  // Text that fits on one line still gets room for two. If a line is 15.5 high, the larger value
  // is 31, and 20 of padding plus 14 of insets make 65.
  return std::ceil(std::max(text, kLinesAtLeast * line)) + 2 * kTextPadding + kTopInset + kBottomInset;
}

ui::Color statusTextColor(bool lastKnown) {
  return lastKnown ? ui::Color::systemGray2Color() : ui::Color::systemGrayColor();
}

}  // namespace vantrell::style
