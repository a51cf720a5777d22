// The look both of the pane's tables share: grey medium-weight section headers and footers with
// 20-point side insets, and one rounded block of cells per section.
#pragma once

#include <optional>
#include <string>

#include "ui.h"

namespace vantrell::style {

inline constexpr double kHeaderHeightWithTitle = 38;
inline constexpr double kHeaderHeightWithoutTitle = 15;
inline constexpr double kCellCornerRadius = 25;
inline constexpr double kDefaultRowHeight = 50;
inline constexpr double kSubtitleRowHeight = 72;

// A label on the lower edge of a clear container; none for an absent or empty title.
ui::ViewPtr headerView(const std::optional<std::string> &title);
// 38 with a title; without one 15, or the smallest positive height for section 0.
double headerHeight(const std::optional<std::string> &title, int section);
// A wrapping label inset 6 points top and bottom; none only for an absent footer.
ui::ViewPtr footerView(const std::optional<std::string> &footer);
// The wrapped footer's height at the table's width, plus 12; the smallest positive height when
// there is no text.
double footerHeight(const std::optional<std::string> &footer, double tableWidth);
// Rounds the outer corners of the section's first and last cell and squares the others.
void decorateCell(ui::TableViewCell &cell, int row, int rowsInSection);

}  // namespace vantrell::style
