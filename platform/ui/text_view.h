// Text with attribute runs, and the scrolling, read-only text view that shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "view.h"

namespace ui {

// Text with font and colour runs over UTF-16 ranges (stand-in for NSMutableAttributedString).
class AttributedString {
 public:
  struct Run {
    Range range;
    std::optional<Font> font;
    std::optional<Color> color;
  };

  AttributedString() = default;
  explicit AttributedString(std::string text);

  const std::string &string() const { return text_; }
  // Length in UTF-16 code units, counted once: runs are added hundreds of times per text.
  size_t length() const { return length_; }
  // Later runs win where they overlap earlier ones. Ranges past the end are cut to the text.
  void addFont(const Font &font, Range range);
  void addColor(const Color &color, Range range);
  const std::vector<Run> &runs() const { return runs_; }

 private:
  std::string text_;
  size_t length_ = 0;
  std::vector<Run> runs_;
};

class TextView : public View {
 public:
  explicit TextView(Rect frame = {});

  // Plain text: replaces any attributed text.
  const std::string &text() const { return attributed_.string(); }
  void setText(std::string text);
  const AttributedString &attributedText() const { return attributed_; }
  void setAttributedText(AttributedString text);
  Font font() const { return font_; }
  void setFont(Font font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color color);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable);
  bool allowsNonContiguousLayout() const { return nonContiguousLayout_; }
  void setAllowsNonContiguousLayout(bool allows);

  // Scrolls so that `range` is visible. The page follows the latest request once; the counter
  // tells it that a new request came.
  void scrollRangeToVisible(Range range);
  Range scrollTarget() const { return scrollTarget_; }
  unsigned scrollRequests() const { return scrollRequests_; }

 private:
  AttributedString attributed_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::labelColor();
  bool editable_ = true;
  bool nonContiguousLayout_ = true;
  Range scrollTarget_;
  unsigned scrollRequests_ = 0;
};

}  // namespace ui
