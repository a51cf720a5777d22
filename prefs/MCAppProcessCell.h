// The cell of a target row: subtitle style, the title in 17-point text, and the two-line status
// in small grey text below it (dimmer while the row is marked "mc_lastKnown": the daemon is not
// running and the status is what it last recorded).
#pragma once

#include "ui.h"

class MCAppProcessCell : public ui::PreferenceCell {
 public:
  // Always the subtitle style, whatever style is asked for.
  MCAppProcessCell(ui::CellStyle style, std::string reuseIdentifier, ui::SpecifierPtr specifier);

  // The framework's refresh, then the row's "mc_subtitle" into the detail label and its
  // "mc_lastKnown" into the label's grey.
  void refreshCellContentsWithSpecifier(const ui::SpecifierPtr &specifier) override;

  // The class a target row names in its "cellClass" property.
  static ui::CellClass cellClass();
};
