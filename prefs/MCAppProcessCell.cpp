/*
 * Shows a target row's status from two properties of its specifier, the subtitle text and the
 * last-known mark.
 */
#include "MCAppProcessCell.h"

#include "DaemonStoppedBanner.h"

MCAppProcessCell::MCAppProcessCell(ui::CellStyle, std::string reuseIdentifier, ui::SpecifierPtr specifier)
    : ui::PreferenceCell(ui::CellStyle::Subtitle, std::move(reuseIdentifier), std::move(specifier)) {
  detailTextLabel()->setNumberOfLines(2);
  detailTextLabel()->setTextColor(ui::Color::systemGrayColor());
  detailTextLabel()->setFont(ui::Font::systemFontOfSize(11, ui::kFontWeightRegular));
  textLabel()->setFont(ui::Font::systemFontOfSize(17));
}

// The framework's refresh runs first, so the text and colour set here are the ones that remain. A
// null specifier gets that refresh and nothing more.
void MCAppProcessCell::refreshCellContentsWithSpecifier(const ui::SpecifierPtr &specifier) {
  ui::PreferenceCell::refreshCellContentsWithSpecifier(specifier);
  if (!specifier) return;
  if (const plist::Value *subtitle = specifier->valueForKey("mc_subtitle")) {
    detailTextLabel()->setText(subtitle->text());
    setNeedsLayout();
  }
  // A missing mark counts as false. The colour is set either way, so a row that is live again
  // loses the dimmer grey.
  const plist::Value *lastKnown = specifier->valueForKey("mc_lastKnown");
  detailTextLabel()->setTextColor(vantrell::style::statusTextColor(lastKnown && lastKnown->boolValue()));
}

ui::CellClass MCAppProcessCell::cellClass() {
  return ui::CellClass{"MCAppProcessCell", [](ui::CellStyle style, const std::string &reuse, const ui::SpecifierPtr &specifier) {
                         return std::make_shared<MCAppProcessCell>(style, reuse, specifier);
                       }};
}
