// Points, sizes, rectangles, index paths and the drawing values (colours, fonts, corner masks)
// the view model carries. All lengths are in points.
#pragma once

#include <compare>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace ui {

// The smallest positive double: a height that must not be 0 because 0 means "use the default".
inline constexpr double kCGFloatMin = std::numeric_limits<double>::min();
// A height asking the table to choose one itself.
inline constexpr double kAutomaticDimension = -1;

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point &) const = default;
};
struct Size {
  double width = 0, height = 0;
  bool operator==(const Size &) const = default;
};
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect &) const = default;
};
// A range of UTF-16 code units, as text ranges are counted by the toolkit.
struct Range {
  size_t location = 0, length = 0;
  bool operator==(const Range &) const = default;
};

struct IndexPath {
  int section = 0;
  int row = 0;
  static IndexPath forRow(int row, int section) { return IndexPath{section, row}; }
  auto operator<=>(const IndexPath &) const = default;
};

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Color &) const = default;

  static Color rgba(double r, double g, double b, double a) { return Color{r, g, b, a}; }
  static Color clearColor() { return {0, 0, 0, 0}; }
  static Color whiteColor() { return {1, 1, 1, 1}; }
  static Color blackColor() { return {0, 0, 0, 1}; }
  static Color labelColor() { return {0, 0, 0, 1}; }
  static Color secondaryLabelColor() { return {60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6}; }
  static Color systemGrayColor() { return {142 / 255.0, 142 / 255.0, 147 / 255.0, 1}; }
  static Color systemGray2Color() { return {174 / 255.0, 174 / 255.0, 178 / 255.0, 1}; }
  static Color systemRedColor() { return {1, 59 / 255.0, 48 / 255.0, 1}; }
  static Color systemPinkColor() { return {1, 45 / 255.0, 85 / 255.0, 1}; }
  static Color systemBlueColor() { return {0, 122 / 255.0, 1, 1}; }
  static Color systemGreenColor() { return {52 / 255.0, 199 / 255.0, 89 / 255.0, 1}; }
  static Color systemGroupedBackgroundColor() { return {242 / 255.0, 242 / 255.0, 247 / 255.0, 1}; }
};

// Font weights on the toolkit's scale (-1 ... 1).
inline constexpr double kFontWeightRegular = 0.0;
inline constexpr double kFontWeightMedium = 0.23;
inline constexpr double kFontWeightSemibold = 0.3;
inline constexpr double kFontWeightBold = 0.4;

struct Font {
  double pointSize = 17;
  double weight = kFontWeightRegular;
  bool monospaced = false;
  bool operator==(const Font &) const = default;

  static Font systemFontOfSize(double size, double weight = kFontWeightRegular) { return Font{size, weight, false}; }
  static Font monospacedSystemFontOfSize(double size, double weight) { return Font{size, weight, true}; }
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

// Core Animation corner-mask bits (the top edge is minimum Y).
enum CornerMask : unsigned {
  kMinXMinYCorner = 1,
  kMaxXMinYCorner = 2,
  kMinXMaxYCorner = 4,
  kMaxXMaxYCorner = 8,
  kAllCorners = 15,
};
enum class CornerCurve { Circular, Continuous };

// Options of boundingRectWithSize.
enum StringDrawingOptions : unsigned {
  kStringDrawingUsesLineFragmentOrigin = 1,
  kStringDrawingUsesFontLeading = 2,
};

// The rectangle `text` needs in `font` when wrapped at `size.width`. There is no font rasteriser
// behind the page, so this is an estimate from typical glyph widths (CJK full width, Latin about
// half); the page uses such heights as minimums, so an estimate never clips text.
Rect boundingRectWithSize(std::string_view text, Size size, unsigned options, const Font &font);

// Length of UTF-8 text in UTF-16 code units.
size_t utf16Length(std::string_view utf8);
// Byte offset in `utf8` of the UTF-16 offset `units` (clamped to the text's end).
size_t utf8OffsetOfUtf16(std::string_view utf8, size_t units);

}  // namespace ui
