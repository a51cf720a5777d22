/*
 * Stores text with its attribute runs and the view state a renderer reads. Plain text goes through
 * the attributed path, so setting it also drops earlier runs.
 */
#include "text_view.h"

#include <algorithm>

namespace ui {

// The length is counted from the member, as the parameter has already been moved from.
AttributedString::AttributedString(std::string text) : text_(std::move(text)), length_(utf16Length(text_)) {}

namespace {
Range clamp(Range range, size_t length) {
  size_t start = std::min(range.location, length);
  // With length 10, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}. Subtracting avoids overflow
  // from adding start and length.
  return Range{start, std::min(range.length, length - start)};
}
}  // namespace

void AttributedString::addFont(const Font &font, Range range) {
  runs_.push_back(Run{clamp(range, length()), font, std::nullopt});
}

void AttributedString::addColor(const Color &color, Range range) {
  runs_.push_back(Run{clamp(range, length()), std::nullopt, color});
}

TextView::TextView(Rect frame) : View(frame) {}

void TextView::setText(std::string text) { setAttributedText(AttributedString(std::move(text))); }
void TextView::setAttributedText(AttributedString text) { attributed_ = std::move(text); setNeedsDisplay(); }
void TextView::setFont(Font font) { font_ = font; setNeedsDisplay(); }
void TextView::setTextColor(Color color) { textColor_ = color; setNeedsDisplay(); }
void TextView::setEditable(bool editable) { editable_ = editable; setNeedsDisplay(); }
void TextView::setAllowsNonContiguousLayout(bool allows) { nonContiguousLayout_ = allows; }

void TextView::scrollRangeToVisible(Range range) {
  scrollTarget_ = range;
  // Counted even when the range is unchanged, so a repeated request still shows as new.
  ++scrollRequests_;
  setNeedsDisplay();
}

}  // namespace ui
